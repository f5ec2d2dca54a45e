// The texts of -help and .help: the options from the option table, the
// dot-commands from the listing below, as the DuckDB program prints them.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Usage line and every option; `program` is argv[0].
std::string HelpText(const std::string& program);
// .help: every dot-command on one line each when `pattern` is empty; with
// their options and notes for "-all", or for those whose name starts with
// `pattern` ("Nothing matches" when none does).
std::string DotCommandHelp(std::string_view pattern = "");
// ".name USAGE" as usage errors quote it; empty for a command .help omits.
std::string DotCommandUsage(std::string_view name);

}  // namespace shell
