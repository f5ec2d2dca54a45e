// The duckdb program as a function, so that a process that already holds an
// engine (a pre-started worker) can run an invocation without exec.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_api.h"

namespace shell {

struct ProgramHooks {
  // An open, never-used in-memory database (default configuration apart from
  // threads=1, which the program's connection resets). Used in place of
  // opening one when the invocation would open a plain in-memory database;
  // otherwise closed and a database opened as usual. RunProgram owns it
  // either way. Null: open as usual.
  duckdb_database preopened = nullptr;
  // Called with the run's connection and exit status once a run that used
  // `preopened` has written all its output, before anything is closed. A
  // worker's hook may end the process there, sparing the teardown of an
  // in-memory engine.
  void (*finished)(duckdb_connection conn, int status) = nullptr;
  // Engine settings the service gives this run, and the channel of its
  // share (-1: none), which the run closes (see session/engine_share.h).
  std::vector<std::pair<std::string, std::string>> settings;
  int share_channel = -1;
};

// Runs one invocation: parses argv, opens the database, runs what the
// arguments and standard input ask for and returns the exit status.
int RunProgram(int argc, char** argv, const ProgramHooks& hooks);

}  // namespace shell
