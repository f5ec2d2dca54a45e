// brintel-mcp's command line, parsed with the rules of Go's flag package
// like the service's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/flags.h"

namespace brintel::mcp {

using app::FlagOutcome;

struct McpOptions {
  std::string database;  // the default database of the tools
  std::string manifest;
  int64_t max_chars = 50000;
  bool read_write = false;
};

struct McpParse {
  FlagOutcome::Kind kind = FlagOutcome::kOk;
  McpOptions options;
  std::string message;  // with kError: the line printed before the usage listing
};

McpParse ParseMcpOptions(const std::vector<std::string>& args);
std::string McpUsage(std::string_view program);

}  // namespace brintel::mcp
