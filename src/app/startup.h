// The start-up both programs share: provisioning from the app folder, the
// runner of the DuckDB methods and its warm engine, the app's version.
#pragma once

#include <memory>
#include <string>

#include "app/confine_switches.h"
#include "base/context.h"
#include "base/result.h"
#include "run/budget.h"
#include "run/runner.h"
#include "run/zygote_client.h"

namespace brintel::app {

struct Backend {
  run::Runner runner;                 // shared by every call; immutable from here on
  std::shared_ptr<run::Zygote> warm;  // null when the program cannot be resolved
  std::string version;                // the manifest's app_version, or "unknown"

  // Starts nothing more, then kills the warm engine and every child still
  // running and removes the temporary folders of the calls they ran: the
  // last step before the process ends.
  void Stop() const;
};

// Reads the operators' switches (see switches.h), stages the app folder's
// assets (the app root: the manifest's directory, else the APP variable),
// builds the runner on the staged command ("duckdb" from PATH when there is
// none), gives it the service's budget (see budget_switches.h; the parts
// `budget` sets win over the switches) and starts its warm engine unless
// switched off. `stop` (done at SIGINT or SIGTERM) ends staging early. Calls
// are confined as `confine` asks; without one, as the socket service's
// switches say (see confine_switches.h); the log says which protections are
// in force. Fails with the switch's error, the budget's, "install assets:
// ..." or "cannot confine calls: ...".
Result<Backend> StartBackend(const std::string& manifest, const Context& stop,
                             const ConfineRequest* confine = nullptr,
                             const run::BudgetSettings& budget = {});

}  // namespace brintel::app
