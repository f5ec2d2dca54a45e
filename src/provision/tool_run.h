// Runs the helper programs of staging (tar, install steps) to completion
// under a deadline, with the null device as standard input.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "process/cap_buffer.h"

namespace brintel::provision {

// Deadline of each tar run and of each install step.
inline constexpr std::chrono::milliseconds installStepTimeout = std::chrono::seconds(120);

// How long the output pipes are still read after the program ended or was
// killed at its deadline: a descendant that keeps them open cannot hold
// start-up longer than this.
inline constexpr std::chrono::milliseconds toolPipeGrace = std::chrono::seconds(5);

// Runs argv (argv[0] looked up on PATH unless it holds a slash) with `env`
// and the working directory of the service, until its deadline or until
// `stop` is done (then the program is killed and `stop`'s error returned). Standard output goes to
// `out`, standard error to `err` or, when it is nullptr, to `out` as well. Returns the cause of a
// failure: the program could not start, "exit status N", "signal: killed" after the deadline, or
// output still pending when the grace period ended.
Error runTool(const Context& stop, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, process::capBuffer& out,
              process::capBuffer* err);

}  // namespace brintel::provision
