#include "app/startup.h"

#include <cstdlib>

#include "app/help.h"
#include "app/methods.h"
#include "app/options.h"
#include "process/process.h"
#include "provision/stage.h"

namespace brintel::app {

void Backend::Stop() const {
  process::KillRunningChildren();
  if (warm) warm->Stop();
}

Result<Backend> StartBackend(const std::string& manifest, const Context& stop) {
  const char* app_env = std::getenv("APP");
  const std::string appDir = AppDir(manifest, app_env ? app_env : "");
  Result<std::string> command = provision::StageAssets(appDir, stop);
  if (!command) return Error::Wrap("install assets: ", command.error());
  Backend b{newDuckdbRunner(*command), nullptr, readAppVersion(manifest)};
  // The bundled program answers from a warm engine once it is ready; until
  // then, and for any other program, calls spawn.
  b.warm = run::AttachWarmEngine(b.runner);
  return b;
}

}  // namespace brintel::app
