// The terminal colours the program knows by name, as .display_colors lists
// them: the 256 colours of an xterm, sixteen of them spelled with the short
// codes every terminal takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct TerminalColor {
  const char* name;
  const char* code;  // the parameters of its ESC[…m sequence
};

// Every colour, in the order .display_colors lists them.
std::span<const TerminalColor> TerminalColors();
// The colour named `name`, whatever its letter case.
const TerminalColor* FindTerminalColor(std::string_view name);

}  // namespace shell
