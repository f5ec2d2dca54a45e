// Operators' switches: environment variables the service reads once at
// start-up (its callers cannot set them; children never see them).
//   BRINTEL_WARM_ENGINE=off  every call spawns the program; no warm engine
//   BRINTEL_HUGE_PAGES=off   the warm engine keeps the engine library's code
//                            where the loader mapped it (profilers and
//                            uprobes see its symbols; workers are dearer)
// Each takes on/off, 1/0, true/false or yes/no; unset or empty means on.
#pragma once

#include <string>

#include "base/result.h"

namespace brintel::app {

struct Switches {
  bool warm_engine = true;
  bool huge_pages = true;
};

// Reads the switches from the environment. Fails with
// `NAME: want on or off, got "VALUE"` for any other value.
Result<Switches> ReadSwitches();

// Reads one on/off switch into `on`; unset and empty leave it as it is.
Error ReadOnOff(const char* name, bool* on);

}  // namespace brintel::app
