// How the service starts every program: a spawned child must not inherit
// the service's signal state (SIGPIPE ignored, SIGINT and SIGTERM blocked in
// its threads) or any descriptor beyond those it is given.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>

#include "base/result.h"

namespace brintel::process {

// Starts `path` with `argv` and `envp` (both null-terminated), descriptor
// fds[i] as i and no other descriptor, default signal dispositions, an empty
// signal mask, and a process group of its own so that a kill reaches whatever
// it starts. Errors read "fork/exec PATH: ...".
Result<pid_t> SpawnClean(const std::string& path, char* const argv[], char* const envp[],
                         std::span<const int> fds);

}  // namespace brintel::process
