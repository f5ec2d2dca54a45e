// The clocks token checks read: wall time for a token's own times, a
// monotonic one for how often keys are fetched. Tests set both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace brintel::auth {

struct Clock {
  // Seconds since the epoch.
  std::function<int64_t()> unix_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
};

}  // namespace brintel::auth
