// brintel-mcp's command line, parsed with the rules of Go's flag package
// like the service's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/confine_switches.h"
#include "app/flags.h"
#include "base/result.h"
#include "mcp/auth_options.h"
#include "mcp/http_options.h"
#include "run/budget.h"

namespace brintel::mcp {

using app::FlagOutcome;

struct McpOptions {
  std::string database;  // the default database of the tools
  std::string manifest;
  int64_t max_chars = 50000;
  bool read_write = false;
  // Confinement of the calls (on unless --unconfined).
  std::vector<std::string> allow_read;   // --allow-read DIR, repeatable
  std::vector<std::string> allow_write;  // --allow-write DIR, repeatable
  bool allow_network = false;
  bool unconfined = false;
  HttpOptions http;  // --listen and its options
  // The service's budget, as the BRINTEL_MEMORY, BRINTEL_THREADS,
  // BRINTEL_TEMP_SPACE and BRINTEL_MAX_CALLS switches set it (0: theirs).
  run::BudgetSettings budget;
  AuthOptions auth;  // who may call over HTTP
};

struct McpParse {
  FlagOutcome::Kind kind = FlagOutcome::kOk;
  McpOptions options;
  std::string message;  // with kError: the line printed before the usage listing
};

McpParse ParseMcpOptions(const std::vector<std::string>& args);

// What the options ask of confinement: read trees the --database file (with
// --read-write its folder is a write tree instead, since its log lives
// there) and each --allow-read, write trees each --allow-write. Fails with
// one line naming the option for a folder that is relative or missing.
Result<app::ConfineRequest> ConfineRequestOf(const McpOptions& o);
std::string McpUsage(std::string_view program);

}  // namespace brintel::mcp
