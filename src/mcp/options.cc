#include "mcp/options.h"

#include <array>

namespace brintel::mcp {
namespace {

// In name order, as the usage listing shows them.
std::array<app::Flag, 4> mcpFlags(McpOptions& o) {
  return {{
      {"database", "default database of the tools: a DuckDB file path or :memory:", &o.database},
      {"manifest", "path to the pinned manifest.json (its dir is the app root)", &o.manifest},
      {"max-chars", "characters of answer text per call; longer answers are cut", nullptr, nullptr,
       &o.max_chars},
      {"read-write", "open database files read-write (the default is read-only)", nullptr,
       &o.read_write},
  }};
}

}  // namespace

McpParse ParseMcpOptions(const std::vector<std::string>& args) {
  McpParse out;
  FlagOutcome parsed = app::ParseFlags(mcpFlags(out.options), args);
  out.kind = parsed.kind;
  out.message = std::move(parsed.message);
  if (out.kind == FlagOutcome::kOk && out.options.max_chars < 1) {
    out.kind = FlagOutcome::kError;
    out.message = "invalid value \"" + std::to_string(out.options.max_chars) +
                  "\" for flag -max-chars: must be at least 1";
  }
  return out;
}

std::string McpUsage(std::string_view program) {
  McpOptions defaults;
  return app::FlagUsage(program, mcpFlags(defaults));
}

}  // namespace brintel::mcp
