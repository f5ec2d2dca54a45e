// TIMESTAMP WITH TIME ZONE as the engine spells it in the session's time
// zone and calendar: the local date and time, then the zone's offset
// (`+00`, `+05:30`).
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// `micros` since 1970-01-01 00:00:00 UTC.
void AppendZonedTimestampText(std::string& out, int64_t micros);

// The value in UTC whatever the session's zone and calendar (`+00`), as the
// engine's casts without a session spell it: the text of a VARIANT and the
// JSON of a nested value.
void AppendUtcTimestampText(std::string& out, int64_t micros);

}  // namespace shell
