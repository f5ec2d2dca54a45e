// What every MCP session of one program shares: the runner, the tools, the
// turns database files are taken in, and the texts of the initialize answer.
// Built once at start-up; sessions only read it (the turns lock themselves).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/database_turns.h"
#include "mcp/tools.h"
#include "run/runner.h"

namespace brintel::mcp {

// The protocol revisions spoken, the preferred one first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};

// True for a revision of kProtocolVersions.
bool KnownProtocolVersion(std::string_view version);

struct ServerConfig {
  Mode mode;
  size_t max_chars = 0;
  std::string version;  // the app's, reported as serverInfo.version
};

class Service {
 public:
  Service(const run::Runner& runner, ServerConfig config);

  const run::Runner& runner() const { return runner_; }
  const ServerConfig& config() const { return config_; }
  const Tools& tools() const { return tools_; }
  // Where read-write calls on one file take turns; null read-only, since
  // read-only opens share a file.
  app::databaseTurns* turns() { return config_.mode.read_write ? &turns_ : nullptr; }

  // The server's instructions for a model, sent with the initialize result.
  std::string Instructions() const;
  // The initialize result for a client that asked for `asked` (the revision
  // answered is that one when known, else the preferred one).
  std::string InitializeResult(std::string_view asked) const;

 private:
  const run::Runner& runner_;
  const ServerConfig config_;
  const Tools tools_;
  app::databaseTurns turns_;
};

}  // namespace brintel::mcp
