// The command line: duckdb [OPTIONS] [FILENAME [SQL...]].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/shell.h"

namespace shell {

enum class OptionKind {
  kMode,  // -csv, -json, ...: the option's name is the mode
  kBail,
  kBatch,
  kCmd,      // -cmd: run, standard input stays on
  kCommand,  // -c, -s: run, standard input off
  kDarkMode,
  kEcho,
  kFile,  // -f
  kInit,
  kHeader,
  kHelp,
  kInteractive,
  kLightMode,
  kNewline,
  kNoInit,
  kNoStdin,
  kNoHeader,
  kNullValue,
  kReadOnly,
  kSafe,
  kSeparator,
  kStorageVersion,
  kUi,
  kUnredacted,
  kUnsigned,
  kVersion,
};

struct OptionSpec {
  const char* name;  // without the dash
  const char* arg;   // the argument's name; null: none
  const char* help;
  OptionKind kind;
};

// Every option, in the order -help lists them.
std::span<const OptionSpec> Options();

// One command-line word after the options were matched: an option (with its
// argument) or a positional command.
struct Argument {
  const OptionSpec* option = nullptr;  // null: a positional command
  std::string value;
};

struct Invocation {
  std::string program = "duckdb";  // argv[0], as the messages name it
  OpenOptions open;
  bool safe = false;
  bool no_init = false;
  std::optional<std::string> init_file;
  // Options and positional commands, in the order given.
  std::vector<Argument> arguments;
  // -c, -s, -f, -no-stdin or a positional command: standard input is not read.
  bool stdin_off = false;
};

// Parses argv. On a bad option returns false with the complete text for
// standard error in `error`.
bool ParseCommandLine(int argc, char** argv, Invocation* out, std::string* error);

}  // namespace shell
