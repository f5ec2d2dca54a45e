// The texts of -help and .help, built from the option and dot-command tables.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Usage line, every option and every dot-command; `program` is argv[0].
std::string HelpText(const std::string& program);
// One line per dot-command whose name contains `pattern` (all when empty).
std::string DotCommandHelp(std::string_view pattern = "");

}  // namespace shell
