/*
 * Reads a descriptor in chunks until end of file, closing it on each path out once open has
 * succeeded.
 */
#include "base/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace brintel {

Result<std::string> ReadFile(const std::string& path, size_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may overwrite errno.
      Error err = Error::FromErrno(errno, "read " + path);
      close(fd);
      return err;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // Tested after appending, so a file of exactly `max_bytes` passes.
    if (max_bytes != 0 && data.size() > max_bytes) {
      close(fd);
      return Error::New("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
    }
  }
  close(fd);
  return data;
}

}  // namespace brintel
