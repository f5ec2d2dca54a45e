// SQL functions the program adds to every connection it opens.
#pragma once

#include <string>

#include "engine/engine_api.h"

namespace shell {

// getenv(VARCHAR) -> VARCHAR: the variable's value, '' when unset. Refused
// while the session has external access turned off (safe mode).
bool RegisterCliFunctions(duckdb_connection conn, std::string* error);

}  // namespace shell
