// duckdb: a compact command-line program over the DuckDB engine.
#include <cstdlib>

#include "commands/program.h"
#include "warm/zygote.h"
#include "warm/zygote_protocol.h"

int main(int argc, char** argv) {
  // Started by the service as its warm engine: serve calls instead.
  if (int channel = shell::ZygoteChannel(); channel >= 0)
    return shell::ServeZygote(channel, argc, argv);
  shell::ProgramHooks hooks;
  // What the service tells a spawned run, taken out of the environment so
  // that nothing the run starts sees it.
  if (const char* told = std::getenv(zygote_wire::kSettingsEnv)) {
    hooks.settings = zygote_wire::DecodeSettings(told);
    unsetenv(zygote_wire::kSettingsEnv);
  }
  hooks.share_channel = shell::ShareChannel();
  return shell::RunProgram(argc, argv, hooks);
}
