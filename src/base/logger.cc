/*
 * Formats each message into a complete line before taking the mutex, then writes it straight to
 * the descriptor under the lock. With no stdio buffer in between, nothing is left to flush when
 * Fatal calls _exit.
 */
#include "base/logger.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace brintel {
namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

std::string FormatLine(std::string_view message) {
  time_t now = time(nullptr);
  struct tm local;
  // Formatting runs outside the lock, so it needs the variant that fills a caller's struct.
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write may accept only part of the data; the loop sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void Log(std::string_view message) {
  std::string line = FormatLine(message);
  std::lock_guard<std::mutex> lock(LogMutex());
  WriteAll(STDERR_FILENO, line);
}

void Fatal(std::string_view message) {
  Log(message);
  _exit(1);
}

}  // namespace brintel
