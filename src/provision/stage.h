// Start-up provisioning: stages the assets that the app folder's
// install.json lists for this platform (linux/amd64) and names the one that
// provides the command.
#pragma once

#include <string>

#include "base/context.h"
#include "base/result.h"

namespace brintel::provision {

// Reads appDir/install.json (install.json in the working directory when
// appDir is empty). Without one (or without appDir) returns "" and no error:
// the service then runs duckdb from its PATH. Otherwise every asset for this
// platform is staged in ascending order: downloaded and verified, unpacked
// or installed inside appDir, marked in appDir/.staged/<sha256> so the next
// start-up skips the download, and its install step run (at every
// start-up). Returns the staged path of the asset whose exec_path (or its
// last element) equals the install description's command, "" when none
// does. Errors read "stage: ..." and end start-up; nothing is rolled back.
//
// Staging holds an exclusive lock on appDir, so instances sharing an app
// root stage one at a time; temporary downloads live in appDir/.staged, and
// leftovers of a start-up that was killed are removed by the next. `stop`
// (done at SIGINT or SIGTERM) ends the step under way: its child is killed,
// its download removed, and the error reads "stage: interrupted: ...".
Result<std::string> StageAssets(const std::string& appDir,
                                const Context& stop = Context::Background());

}  // namespace brintel::provision
