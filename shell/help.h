// The texts of -help and .help.
#pragma once

#include <string>

namespace shell {

// Usage line, every option and every dot-command.
std::string HelpText();
// The dot-commands alone.
std::string DotCommandHelp();

}  // namespace shell
