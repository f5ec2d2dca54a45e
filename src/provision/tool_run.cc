#include "provision/tool_run.h"

#include "base/context.h"
#include "process/process.h"

namespace brintel::provision {

Error runTool(const Context& stop, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, process::capBuffer& out,
              process::capBuffer* err) {
  Context ctx = stop.WithTimeout(installStepTimeout);
  CancelOnExit release(ctx);
  process::ChildSpec spec;
  spec.path = argv[0];
  spec.argv = argv;
  spec.env = env;
  spec.grace = toolPipeGrace;
  Result<process::ChildOutcome> outcome = process::RunChild(ctx, spec, out, err);
  if (!outcome) return outcome.error();
  // Stopped from outside: that, not the kill it caused, is the cause.
  if (Error stopped = stop.Err()) return stopped;
  // An exit status or the kill says more than a cut transfer.
  if (outcome->wait_status != 0) return Error::FromWaitStatus(outcome->wait_status);
  return outcome->transfer_error;
}

}  // namespace brintel::provision
