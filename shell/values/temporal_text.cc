#include "values/temporal_text.h"

#include <climits>
#include <cstring>

namespace shell {
namespace {

constexpr int64_t kMicrosPerDay = 86400LL * 1000 * 1000;

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count (Howard Hinnant's algorithm).
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Writes `value` as `width` digits, zero-padded, ending at `end`; returns
// where they start. The spellings below fill a small buffer and append it
// once: std::string's appends are calls into the library, one per character
// otherwise.
char* PutDigits(char* end, unsigned value, int width) {
  for (int i = 0; i < width; i++) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

// Years before 1 are written as years BC (year 0 is 1 BC); years past
// 9999 take the digits they need.
void AppendCivil(std::string& out, int64_t days) {
  Civil c = CivilFromDays(days);
  AppendDateParts(out, c.year, c.month, c.day);
}

// The engine's infinities.
constexpr int32_t kDateInfinity = INT32_MAX;
constexpr int64_t kTimestampInfinity = INT64_MAX;

}  // namespace

void AppendDateParts(std::string& out, int64_t y, unsigned month, unsigned day) {
  bool bc = y <= 0;
  auto year = static_cast<uint64_t>(bc ? 1 - y : y);
  // Up to 20 year digits, "-MM-DD" and " (BC)".
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  if (bc) {
    p -= 5;
    std::memcpy(p, " (BC)", 5);
  }
  p = PutDigits(p, day, 2);
  *--p = '-';
  p = PutDigits(p, month, 2);
  *--p = '-';
  if (year > 9999) {
    do {
      *--p = static_cast<char>('0' + year % 10);
      year /= 10;
    } while (year != 0);
  } else {
    p = PutDigits(p, static_cast<unsigned>(year), 4);
  }
  out.append(p, end);
}

bool AppendDateText(std::string& out, int32_t days) {
  if (days == kDateInfinity || days == -kDateInfinity) {
    out += days > 0 ? "infinity" : "-infinity";
    return true;
  }
  AppendCivil(out, days);
  return true;
}

bool AppendTimestampText(std::string& out, int64_t micros) {
  if (micros == kTimestampInfinity || micros == -kTimestampInfinity) {
    out += micros > 0 ? "infinity" : "-infinity";
    return true;
  }
  int64_t days = micros / kMicrosPerDay;
  int64_t rest = micros % kMicrosPerDay;
  if (rest < 0) {
    rest += kMicrosPerDay;
    days--;
  }
  AppendCivil(out, days);
  out += ' ';
  AppendTimeOfDay(out, rest);
  return true;
}

void AppendTimeOfDay(std::string& out, int64_t micros) {
  auto seconds = static_cast<unsigned>(micros / 1000000);
  auto fraction = static_cast<unsigned>(micros % 1000000);
  // "HH:MM:SS" and up to ".ffffff"; hours run past 24 for a TIME of 24:00:00.
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  if (fraction != 0) {
    int width = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      width--;
    }
    p = PutDigits(p, fraction, width);
    *--p = '.';
  }
  p = PutDigits(p, seconds % 60, 2);
  *--p = ':';
  p = PutDigits(p, seconds / 60 % 60, 2);
  *--p = ':';
  p = PutDigits(p, seconds / 3600, 2);
  out.append(p, end);
}

}  // namespace shell
