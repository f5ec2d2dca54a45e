// The session at a terminal: statements typed in the line editor, run one
// by one, with the prompt, the history file and completion from the
// engine's sql_auto_complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/shell.h"

namespace shell {

// Runs what is typed until the end of input (Ctrl-D) or .exit. Ctrl-C
// drops the statement being typed, or interrupts the running one; the
// session goes on either way.
// `dot_commands` are the names Tab completes a dot-command's from.
void RunTerminalSession(Shell& sh, std::vector<std::string> dot_commands);

// The prompt as the session shows it: .prompt's text with its colours,
// settings and queries filled in, else the database's name and " D ".
std::string PromptText(Shell& sh);

// True when `text` holds nothing but whole statements and dot-commands, so
// that Enter runs it rather than starting another line.
bool TypedTextComplete(std::string_view text);

}  // namespace shell
