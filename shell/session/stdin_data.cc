/*
 * Finds mentions of descriptor 0 in SQL text and turns a piped descriptor 0 into a file that can
 * be read repeatedly. The copy loop drains the input through WriteAll, and the descriptor is
 * swapped only after end of input, so an earlier failure leaves the original in place with part of
 * its data consumed.
 */
#include "session/stdin_data.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "session/interrupt.h"

namespace shell {
namespace {

// An unnamed file: O_TMPFILE in TMPDIR (or /tmp), so nothing is left behind
// and large inputs go to disk; memory when that file system has no O_TMPFILE.
int UnnamedFile() {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = memfd_create("stdin", MFD_CLOEXEC);
  return fd;
}

// A write may take fewer bytes than asked, so the loop advances past what was taken; a return of 0
// counts as failure rather than looping without progress.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool NamesStandardInput(std::string_view sql) {
  for (std::string_view name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    if (sql.find(name) != std::string_view::npos) return true;
  }
  return false;
}

bool SpoolStandardInput(std::string* error) {
  struct stat info {};
  // A regular file can already be opened again, so it stays; after a successful swap a second call
  // also returns here.
  if (fstat(0, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return true;
  int fd = UnnamedFile();
  if (fd < 0) {
    *error = std::string("Error: cannot keep standard input: ") + strerror(errno);
    return false;
  }
  static char buffer[1 << 16];
  while (true) {
    ssize_t n = read(0, buffer, sizeof buffer);
    // A signal restarts the read unless it was the interrupt, which ends the copy with an error.
    if (n < 0 && errno == EINTR && !InterruptReceived()) continue;
    if (n < 0) {
      *error = std::string("Error: cannot read standard input: ") + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(fd, buffer, static_cast<size_t>(n))) {
      *error = std::string("Error: cannot keep standard input: ") + strerror(errno);
      close(fd);
      return false;
    }
  }
  // The writes left the shared file offset at the end, so without the rewind descriptor 0 would
  // read as empty.
  bool moved = dup2(fd, 0) == 0 && lseek(0, 0, SEEK_SET) == 0;
  if (!moved) *error = std::string("Error: cannot keep standard input: ") + strerror(errno);
  close(fd);
  return moved;
}

}  // namespace shell
