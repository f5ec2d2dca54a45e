// Duration texts such as "60s", "1m30s" or "1.5h", read the way Go's
// time.ParseDuration reads them, since the method timeouts are written so.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"

namespace brintel::app {

// A signed sequence of decimal numbers, each with an optional fraction and a
// unit ("ns", "us", "µs", "μs", "ms", "s", "m", "h"); "0" alone needs no unit.
// Errors read like Go's: time: invalid duration "x", time: missing unit in
// duration "1", time: unknown unit "x" in duration "1x".
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace brintel::app
