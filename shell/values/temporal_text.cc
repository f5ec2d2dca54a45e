#include "values/temporal_text.h"

#include <climits>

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

void AppendDigits(std::string& out, unsigned value, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; i--) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, width);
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
  Civil c{y, month, day};
  bool bc = c.year <= 0;
  auto year = static_cast<uint64_t>(bc ? 1 - c.year : c.year);
  if (year > 9999) {
    out += std::to_string(year);
  } else {
    AppendDigits(out, static_cast<unsigned>(year), 4);
  }
  out += '-';
  AppendDigits(out, c.month, 2);
  out += '-';
  AppendDigits(out, c.day, 2);
  if (bc) out += " (BC)";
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
  AppendDigits(out, seconds / 3600, 2);
  out += ':';
  AppendDigits(out, seconds / 60 % 60, 2);
  out += ':';
  AppendDigits(out, seconds % 60, 2);
  if (fraction != 0) {
    int width = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      width--;
    }
    out += '.';
    AppendDigits(out, fraction, width);
  }
}

}  // namespace shell
