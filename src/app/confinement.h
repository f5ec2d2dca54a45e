// Turns a front's request into the runner's confinement: the policy every
// call starts from (what the program needs to run, and the allowed trees),
// the launcher, where calls' temporary folders go; and the start-up line that
// says which protections are in force.
#pragma once

#include <memory>
#include <string>

#include "app/confine_switches.h"
#include "base/result.h"
#include "run/runner.h"

namespace brintel::app {

// Fails closed: a kernel without Landlock or without the ABI the policy
// needs, or no launcher beside this program, is an error naming what is
// missing and `request.unconfined_hint`. `program` is the program calls run
// (as the runner names it), `appDir` the app folder (may be empty).
Result<std::shared_ptr<const run::Confinement>> BuildConfinement(const ConfineRequest& request,
                                                                 const std::string& program,
                                                                 const std::string& appDir);

// "calls confined by Landlock ABI 7 (files, TCP, signals, abstract Unix
// sockets): read A:B; write C; no network"
std::string ConfinementLine(const run::Confinement& c, const ConfineRequest& request);

}  // namespace brintel::app
