// The method table: every DuckDB method is a command-line template run by
// the shared Runner under a per-request deadline; payloads decode into Calls.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/database_turns.h"
#include "base/result.h"
#include "ipc/dispatcher.h"
#include "run/args.h"
#include "run/runner.h"

namespace brintel::app {

// The runner of every DuckDB method: the provisioned command, or "duckdb"
// from the service's PATH when provisioning returned none. The child also
// gets HOME and TMPDIR.
run::Runner newDuckdbRunner(const std::string& command);

// Files the ten DuckDB methods and then duckdb.help for `version`.
void registerHandlers(ipc::Dispatcher& dispatcher, const run::Runner& runner,
                      const std::string& version);

// A handler that decodes the payload for `spec` and runs it with a deadline
// of `timeout` from the request's start. When the template opens a database
// (it holds ${database}) and `turns` is given, calls naming the same
// database file wait for each other in `turns` within that deadline.
ipc::Handler forwardExec(run::Runner runner, run::Spec spec, std::chrono::nanoseconds timeout,
                         std::shared_ptr<databaseTurns> turns = nullptr);

// Pass-through methods read {"args":[...],"stdin":"..."} (names matched
// ignoring case); the others take a flat object of parameters, the member
// "stdin" (exactly so spelled) becoming the child's input.
Result<run::Call> decodeCall(const run::Spec& spec, std::string_view payload);

// A JSON object's members as texts: strings decoded, null as "", any other
// value as its raw JSON text. An empty payload or null is no parameters.
Result<run::ParamMap> stringParams(std::string_view payload);

// A built-in timeout text as a duration. A text that does not parse is a
// defect of the program: it reports on standard error and exits with status 2.
std::chrono::nanoseconds dur(std::string_view text);

}  // namespace brintel::app
