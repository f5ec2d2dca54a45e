// Reads of /proc for tests that watch other processes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace brintel::testing {

// The bytes of a /proc file; empty when it cannot be read. Read with plain
// read(2): a process that exits between open and read makes the read fail
// with ESRCH, which std::istreambuf_iterator turns into an exception.
inline std::string ReadProcFile(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      out.clear();
      break;
    }
    out.append(buf, size_t(n));
  }
  close(fd);
  return out;
}

// A process's command line with its arguments joined by spaces (as ps shows
// it), without what trails it: the NULs a title leaves, or the spaces of the
// room for titles a warm engine shows until it has taken that room. Empty
// when gone.
inline std::string CommandLine(pid_t pid) {
  std::string cmd = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : cmd) {
    if (c == '\0') c = ' ';
  }
  while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();
  return cmd;
}

}  // namespace brintel::testing
