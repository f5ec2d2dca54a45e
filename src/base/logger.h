// The process-wide logger: standard error, one whole line per message,
// prefixed with the local date and time as "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <string_view>

namespace brintel {

// Writes one line; adds the line break unless the message ends with one.
// Lines from different threads never interleave.
void Log(std::string_view message);

// Writes the line and ends the process with status 1 at once, without
// running any clean-up.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace brintel
