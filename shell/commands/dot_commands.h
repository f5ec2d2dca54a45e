// The dot-commands: one table row each (name, shortest accepted prefix,
// argument counts, usage, help line, handler). A command is found by the
// first row, in table order, whose name starts with what was typed and that
// is at least the row's shortest prefix long.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/shell.h"

namespace shell {

using DotArgs = std::vector<std::string>;

struct DotCall {
  Shell& shell;
  const DotArgs& args;  // the words after the command name
  Source source;
};

struct DotCommand {
  const char* name;
  int min_prefix;  // shortest accepted abbreviation; 0: any
  int min_args;
  int max_args;       // -1: no limit
  const char* usage;  // arguments as the help and usage errors show them
  const char* help;   // one line for .help; null: not listed
  bool (*run)(const DotCall& call);
};

// Every dot-command, in matching order.
std::span<const DotCommand> DotCommands();
// Their names with the dot, in the order Tab offers them at the terminal
// (DuckDB's shell lists them so, which is not the matching order).
std::vector<std::string> DotCommandNamesToComplete();
// The row `typed` names, if any.
const DotCommand* FindDotCommand(std::string_view typed);

// Splits a dot-command line into words: '…' is literal; "…" and bare words
// take C escapes (\n \t \r \" \\ \NNN …).
std::vector<std::string> SplitDotWords(std::string_view line);
// on/yes/off/no/a number; anything else warns and counts as off.
bool ParseBoolean(Shell& shell, std::string_view word);
// Reports "Invalid usage of command" for `command`, named as it was typed
// (".sh" for .shell) when `typed` is given.
bool UsageError(Shell& shell, const DotCommand& command, std::string_view typed = "");

// Handlers, grouped by file.
bool DotTables(const DotCall& call);            // dot_catalog.cc
bool DotSchema(const DotCall& call);            // dot_catalog.cc
bool DotDatabases(const DotCall& call);         // dot_catalog.cc
bool DotIndexes(const DotCall& call);           // dot_catalog.cc
bool DotDump(const DotCall& call);              // dot_catalog.cc
bool DotRead(const DotCall& call);              // dot_files.cc
bool DotOpen(const DotCall& call);              // dot_files.cc
bool DotOutput(const DotCall& call);            // dot_files.cc
bool DotOnce(const DotCall& call);              // dot_files.cc
bool DotImport(const DotCall& call);            // dot_files.cc
bool DotCd(const DotCall& call);                // dot_files.cc
bool DotLog(const DotCall& call);               // dot_files.cc
bool DotPager(const DotCall& call);             // dot_display.cc
bool DotPrompt(const DotCall& call);            // dot_display.cc
bool DotHighlight(const DotCall& call);         // dot_display.cc
bool DotHighlightResults(const DotCall& call);  // dot_display.cc
bool DotHighlightErrors(const DotCall& call);   // dot_display.cc
bool DotHighlightMode(const DotCall& call);     // dot_display.cc
bool DotHighlightColors(const DotCall& call);   // dot_display.cc
bool DotDisplayColors(const DotCall& call);     // dot_display.cc

}  // namespace shell
