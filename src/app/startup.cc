#include "app/startup.h"

#include <cstdlib>

#include "app/budget_switches.h"
#include "app/confinement.h"
#include "app/help.h"
#include "app/methods.h"
#include "app/options.h"
#include "app/switches.h"
#include "base/logger.h"
#include "process/process.h"
#include "provision/stage.h"
#include "run/call_folder.h"

namespace brintel::app {

void Backend::Stop() const {
  // Nothing starts from now on, the warm engine ends with its workers, and
  // once the starts under way are done every spawned child is killed.
  process::StopStartingChildren();
  if (warm) warm->Stop();
  process::KillRunningChildren();
  // The process ends without waiting for its calls, which would remove
  // their temporary folders as they return.
  run::CallFolder::RemoveAllLive();
}

Result<Backend> StartBackend(const std::string& manifest, const Context& stop,
                             const ConfineRequest* confine, const run::BudgetSettings& budget) {
  Result<Switches> switches = ReadSwitches();
  if (!switches) return switches.error();
  Result<ConfineRequest> asked = confine ? Result<ConfineRequest>(*confine) : ReadConfineSwitches();
  if (!asked) return asked.error();
  Result<run::BudgetSettings> set = ReadBudgetSwitches();
  if (!set) return set.error();
  for (uint64_t run::Budget::*part : {&run::Budget::memory, &run::Budget::threads,
                                      &run::Budget::temp_space, &run::Budget::max_calls}) {
    if (budget.*part != 0) (*set).*part = budget.*part;
  }
  Result<run::Budget> shared = StartBudget(*set);
  if (!shared) return shared.error();
  const char* app_env = std::getenv("APP");
  const std::string appDir = AppDir(manifest, app_env ? app_env : "");
  Result<std::string> command = provision::StageAssets(appDir, stop);
  if (!command) return Error::Wrap("install assets: ", command.error());
  Backend b{newDuckdbRunner(*command), nullptr, readAppVersion(manifest)};
  if (asked->on) {
    Result<std::shared_ptr<const run::Confinement>> c =
        BuildConfinement(*asked, b.runner.base[0], appDir);
    if (!c) return c.error();
    b.runner.confinement = std::move(c).value();
    Log("brintel: " + ConfinementLine(*b.runner.confinement, *asked));
  } else {
    Log("brintel: calls run unconfined (" + asked->confine_hint + ")");
  }
  b.runner.admission = std::make_shared<run::Admission>(*shared);
  Log("brintel: budget: " + run::DescribeBudget(*shared));
  // The bundled program answers from a warm engine once it is ready; until
  // then, for any other program, and with the engine switched off, calls
  // spawn.
  if (switches->warm_engine) {
    b.warm = run::AttachWarmEngine(b.runner, {.huge_pages = switches->huge_pages});
  } else {
    Log("brintel: warm engine off (BRINTEL_WARM_ENGINE); every call spawns");
  }
  return b;
}

}  // namespace brintel::app
