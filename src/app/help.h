// duckdb.help: the self-describing catalogue of the service's methods.
#pragma once

#include <string>

#include "ipc/dispatcher.h"

namespace brintel::app {

// The manifest's "app_version", or "unknown" when there is no manifest, it
// cannot be read or decoded, or the member is absent, empty or not a string.
std::string readAppVersion(const std::string& manifest_path);

// The catalogue as compact JSON, for the given app version.
std::string EncodeHelpDoc(const std::string& version);

// A handler that ignores its request and answers the catalogue, encoded once.
ipc::Handler helpHandler(const std::string& version);

}  // namespace brintel::app
