// Hand-written spellings of DATE and TIMESTAMP, the bulk of real data, in
// the engine's form: `2024-02-29`, `0044-03-15 (BC)`, `294247-01-10
// 04:00:54.775806`, `infinity`. They return true; false would leave the
// value to the engine.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// `days` since 1970-01-01: `2024-02-29`.
bool AppendDateText(std::string& out, int32_t days);
// `micros` since 1970-01-01 00:00:00: `2024-02-29 10:11:12.5`.
bool AppendTimestampText(std::string& out, int64_t micros);

// The parts of both: a proleptic Gregorian date (year 0 is 1 BC) and a time
// of day in microseconds (`10:11:12.5`).
void AppendDateParts(std::string& out, int64_t year, unsigned month, unsigned day);
void AppendTimeOfDay(std::string& out, int64_t micros);

}  // namespace shell
