#include "values/zoned_text.h"

#include <string>

#include "engine/engine_api.h"
#include "engine/engine_text.h"
#include "engine/engine_value.h"
#include "values/temporal_text.h"

// The engine's time functions are built on ICU, which the engine library
// carries and exports; its calendar gives the local date, time and offset
// exactly as the engine's own cast reads them.
extern "C" {
typedef void* UCalendarHandle;
UCalendarHandle ucal_open(const uint16_t* zone_id, int32_t len, const char* locale, int32_t type,
                          int32_t* status);
void ucal_close(UCalendarHandle cal);
void ucal_setMillis(UCalendarHandle cal, double millis, int32_t* status);
int32_t ucal_get(const UCalendarHandle cal, int32_t field, int32_t* status);
void ucal_setGregorianChange(UCalendarHandle cal, double date, int32_t* status);
}

namespace shell {
namespace {

enum CalendarField : int32_t {
  kMonth = 2,
  kDate = 5,
  kHourOfDay = 11,
  kMinute = 12,
  kSecond = 13,
  kMillisecond = 14,
  kZoneOffset = 15,
  kDstOffset = 16,
  kExtendedYear = 19,
};

// ICU's earliest date: a Gregorian change here makes every date Gregorian.
constexpr double kEarliestMillis = -184303902528000000.0;

// The calendar for the session's zone and calendar name, reopened only when
// either changes.
class ZoneCalendar {
 public:
  ~ZoneCalendar() {
    if (cal_) ucal_close(cal_);
  }

  UCalendarHandle For(const std::string& zone, const std::string& calendar) {
    if (cal_ && zone == zone_ && calendar == calendar_) return cal_;
    if (cal_) ucal_close(cal_);
    zone_ = zone;
    calendar_ = calendar;
    std::u16string id(zone.begin(), zone.end());
    std::string locale = "@calendar=" + calendar;
    int32_t status = 0;
    cal_ = ucal_open(reinterpret_cast<const uint16_t*>(id.data()), static_cast<int32_t>(id.size()),
                     locale.c_str(), 0, &status);
    // Dates before 1582 stay Gregorian (proleptic), as the engine reads
    // them; other calendars have no such change.
    if (cal_ && status <= 0) {
      int32_t change_status = 0;
      ucal_setGregorianChange(cal_, kEarliestMillis, &change_status);
    }
    if (status > 0 && cal_) {
      ucal_close(cal_);
      cal_ = nullptr;
    }
    return cal_;
  }

 private:
  UCalendarHandle cal_ = nullptr;
  std::string zone_;
  std::string calendar_;
};

bool IsPlainUtc(const EngineText* session) {
  if (!session) return true;
  const std::string& zone = session->time_zone();
  return (zone == "UTC" || zone == "Etc/UTC") && session->calendar() == "gregorian";
}

void AppendTwoDigits(std::string& out, long value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// `+05`, `+05:30`; the seconds of an old local mean time are left out
// (`-04:56` for -04:56:02), as in the engine's text.
void AppendOffset(std::string& out, long offset) {
  out += offset < 0 ? '-' : '+';
  long minutes = (offset < 0 ? -offset : offset) / 60;
  AppendTwoDigits(out, minutes / 60);
  if (minutes % 60 == 0) return;
  out += ':';
  AppendTwoDigits(out, minutes % 60);
}

// The local date and time of `micros` as a timestamp's text, then the offset.
bool AppendLocal(std::string& out, UCalendarHandle cal, int64_t micros) {
  int64_t millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
  int64_t sub_millis = micros - millis * 1000;
  int32_t status = 0;
  ucal_setMillis(cal, static_cast<double>(millis), &status);
  int32_t year = ucal_get(cal, kExtendedYear, &status);
  int32_t month = ucal_get(cal, kMonth, &status) + 1;
  int32_t day = ucal_get(cal, kDate, &status);
  int64_t hour = ucal_get(cal, kHourOfDay, &status);
  int64_t minute = ucal_get(cal, kMinute, &status);
  int64_t second = ucal_get(cal, kSecond, &status);
  int64_t milli = ucal_get(cal, kMillisecond, &status);
  long offset = (ucal_get(cal, kZoneOffset, &status) + ucal_get(cal, kDstOffset, &status)) / 1000;
  if (status > 0) return false;
  // Written from the calendar's fields, as the engine does: its
  // milliseconds can round up past the value's own.
  AppendDateParts(out, year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  out += ' ';
  AppendTimeOfDay(out, ((hour * 60 + minute) * 60 + second) * 1000000 + milli * 1000 + sub_millis);
  AppendOffset(out, offset);
  return true;
}

}  // namespace

void AppendUtcTimestampText(std::string& out, int64_t micros) {
  if (micros == INT64_MAX || micros == -INT64_MAX) {
    out += micros > 0 ? "infinity" : "-infinity";
    return;
  }
  AppendTimestampText(out, micros);
  out += "+00";
}

void AppendZonedTimestampText(std::string& out, int64_t micros) {
  EngineText* session = EngineText::Current();
  bool infinite = micros == INT64_MAX || micros == -INT64_MAX;
  if (infinite) {
    out += micros > 0 ? "infinity" : "-infinity";
    return;
  }
  size_t start = out.size();
  // In UTC the calendar adds nothing while its milliseconds (a double) are
  // exact; beyond 2^53 ms they are rounded, and the engine's text shows it.
  constexpr int64_t kExactMicros = (int64_t{1} << 53) * 1000;
  if (IsPlainUtc(session) && micros > -kExactMicros && micros < kExactMicros &&
      AppendTimestampText(out, micros)) {
    out += "+00";
    return;
  }
  out.resize(start);
  // Other zones and calendars, and years outside 1..9999 (where the
  // calendar's millisecond arithmetic shows in the engine's text too).
  static ZoneCalendar calendar;
  UCalendarHandle cal = session ? calendar.For(session->time_zone(), session->calendar())
                                : calendar.For("UTC", "gregorian");
  if (cal && AppendLocal(out, cal, micros)) return;
  out.resize(start);
  AppendEngineText(out, duckdb_create_timestamp_tz(duckdb_timestamp{micros}));
}

}  // namespace shell
