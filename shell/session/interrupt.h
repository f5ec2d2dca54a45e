// SIGINT: interrupts the running query and stops the input; the third one
// ends the program at once. SIGTERM and the other ending signals keep their
// default action.
#pragma once

#include "engine/engine_api.h"

namespace shell {

// Installs the handler, replacing an inherited "ignore", and restores the
// default action of SIGTERM.
void InstallSignalHandlers();
// The connection whose query SIGINT interrupts (null: none).
void SetInterruptTarget(duckdb_connection connection);
// True once SIGINT arrived.
bool InterruptReceived();
// Forgets the SIGINTs received so far: the terminal session goes on after
// an interrupted statement.
void ClearInterrupt();

}  // namespace shell
