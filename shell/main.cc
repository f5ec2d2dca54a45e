// duckdb: a compact command-line program over the DuckDB engine.
#include "commands/program.h"
#include "warm/zygote.h"

int main(int argc, char** argv) {
  // Started by the service as its warm engine: serve calls instead.
  if (int channel = shell::ZygoteChannel(); channel >= 0)
    return shell::ServeZygote(channel, argc, argv);
  return shell::RunProgram(argc, argv, shell::ProgramHooks{});
}
