// What exec refuses of a program's arguments and environment, decided
// before any start, so that a child that is not exec'd (a warm engine's
// worker) is refused exactly what a spawned one would be.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace brintel::process {

// "fork/exec PATH: invalid argument" when `path`, an argument or an
// environment entry holds a NUL byte (C strings would end there and another
// command would run); "fork/exec PATH: argument list too long" when one of
// them is longer than the kernel takes for a string (MAX_ARG_STRLEN) or all
// of them together, with their pointers, exceed what it takes for a program
// started with this process's stack limit (as Linux's execve counts them).
// No error otherwise.
Error CheckExecArgs(const std::string& path, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env);

}  // namespace brintel::process
