// The python3 that test fixtures run. The system's interpreter is preferred:
// a version manager's shim on PATH may cost a second per start.
#pragma once

#include <unistd.h>

#include <string>

namespace brintel::testing {

inline std::string Python3() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace brintel::testing
