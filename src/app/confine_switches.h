// What a front asks of confinement, and the socket service's switches for it
// (read at start-up like the others; see switches.h):
//   BRINTEL_CONFINE=on          confine every call (off by default: callers'
//                               programs run as the host expects)
//   BRINTEL_ALLOW_READ=DIR:DIR  folders calls may read
//   BRINTEL_ALLOW_WRITE=DIR:DIR folders calls may read and write
//   BRINTEL_ALLOW_NETWORK=on    calls may open TCP connections (off by default)
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace brintel::app {

struct ConfineRequest {
  bool on = false;
  std::vector<std::string> read;   // absolute folders (or files)
  std::vector<std::string> write;  // absolute folders
  bool network = false;
  std::string allow_hint;       // what allows a database outside every tree
  std::string unconfined_hint;  // what runs calls unconfined
  std::string confine_hint;     // said when they run unconfined
  bool roots = false;           // the client's roots are read trees too
};

// Reads BRINTEL_CONFINE and the BRINTEL_ALLOW_* switches. Fails with one
// line naming the switch: a bad on/off value, or a folder that is relative
// or missing.
Result<ConfineRequest> ReadConfineSwitches();

// Checks one tree named by `what` (a switch or option): absolute, existing
// and, unless `file_ok`, a folder. Fails with `WHAT: "DIR" is not ...`.
Error CheckTree(const std::string& what, const std::string& path, bool file_ok = false);

}  // namespace brintel::app
