/*
 * Maps environment words to booleans, leaving the caller's default in place when a variable is
 * unset or empty; the first bad value ends the reading.
 */
#include "app/switches.h"

#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace brintel::app {

Error ReadOnOff(const char* name, bool* on) {
  const char* value = std::getenv(name);
  if (!value || !*value) return Error();
  // The match is exact and case-sensitive: "on" is accepted, while "ON" falls through both loops
  // to the error.
  const std::string_view v = value;
  for (std::string_view yes : {"on", "1", "true", "yes"}) {
    if (v == yes) {
      *on = true;
      return Error();
    }
  }
  for (std::string_view no : {"off", "0", "false", "no"}) {
    if (v == no) {
      *on = false;
      return Error();
    }
  }
  return Error::New(std::string(name) + ": want on or off, got " + text::Quote(v));
}

Result<Switches> ReadSwitches() {
  Switches s;
  if (Error e = ReadOnOff("BRINTEL_WARM_ENGINE", &s.warm_engine)) return e;
  if (Error e = ReadOnOff("BRINTEL_HUGE_PAGES", &s.huge_pages)) return e;
  return s;
}

}  // namespace brintel::app
