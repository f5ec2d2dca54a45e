#include "commands/help.h"

#include "commands/dot_commands.h"
#include "commands/options.h"

namespace shell {
namespace {

// Descriptions start in the same column: the name part is padded to `width`.
std::string Entry(std::string name_part, size_t width, const char* help) {
  if (name_part.size() < width)
    name_part.resize(width, ' ');
  else
    name_part += ' ';
  return name_part + help + "\n";
}

}  // namespace

std::string DotCommandHelp(std::string_view pattern) {
  std::string text;
  for (const auto& command : DotCommands()) {
    if (!command.help) continue;
    if (!pattern.empty() && std::string_view(command.name).find(pattern) == std::string::npos) {
      continue;
    }
    std::string name = std::string(".") + command.name;
    if (*command.usage) name += std::string(" ") + command.usage;
    text += Entry(name, 26, command.help);
  }
  return text;
}

std::string HelpText(const std::string& program) {
  std::string text = "Usage: " + program +
                     " [OPTIONS] FILENAME [SQL]\n\n"
                     "FILENAME is the name of a DuckDB database. A new database is created\n"
                     "if the file does not previously exist.\n\n"
                     "OPTIONS:\n";
  for (const auto& option : Options()) {
    std::string name = std::string("  -") + option.name;
    if (option.arg) name += std::string(" ") + option.arg;
    text += Entry(name, 26, option.help);
  }
  text += "\nDOT-COMMANDS (a line of input starting with '.', or the COMMAND of -c, -cmd, -s):\n";
  return text + DotCommandHelp();
}

}  // namespace shell
