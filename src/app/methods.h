// The method table: every DuckDB method is a command-line template run by
// the shared Runner under a per-call deadline, calls on one database file
// taking turns. Both doors, the socket service and the MCP front, run
// methods through callMethod; the service's payloads decode into Calls here.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One DuckDB method: its name, its argument template and its deadline.
struct Method {
  std::string name;  // as the service names it, "duckdb.query"
  run::Spec spec;
  std::chrono::nanoseconds timeout;
  // The template opens a database (it holds ${database}).
  bool opensDatabase() const;
};

// The ten DuckDB methods, in the order they are registered.
const std::vector<Method>& Methods();

// Runs one call of `method`: a deadline of its timeout from now under
// `ctx`; then, when `turns` is given and the method opens a database, the
// call's turn on the database file it names, waited for within that
// deadline; then the child, which the turn outlives. A child ended by the
// deadline or by `ctx` is an outcome whose context_err says which.
Result<run::RunOutcome> callMethod(const Context& ctx, const run::Runner& runner,
                                   const Method& method, const run::Call& call,
                                   databaseTurns* turns);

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
