/*
 * Holds the table of command-line options and turns argv into an Invocation. ParseCommandLine goes
 * through the words once, left to right, looks each option up with FindOption and takes its
 * argument from the next word. What must be known before the database is opened goes into fields
 * of the Invocation, while each option is also appended to `arguments`, so that the caller can
 * apply the rest in the order given. The first bad option ends parsing with a complete message.
 */
#include "commands/options.h"

#include <string_view>

#include "commands/suggestions.h"

namespace shell {
namespace {

// Several names may share a kind, as -c and -s do. For kMode the name itself is later looked up as
// the output mode, so renaming such an entry changes what it selects. Spell names with dashes,
// since FindOption turns underscores in the typed name into dashes.
constexpr OptionSpec kOptions[] = {
    {"ascii", nullptr, "set output mode to 'ascii'", OptionKind::kMode},
    {"bail", nullptr, "stop after hitting an error", OptionKind::kBail},
    {"batch", nullptr, "force batch I/O'", OptionKind::kBatch},
    {"box", nullptr, "set output mode to 'box'", OptionKind::kMode},
    {"column", nullptr, "set output mode to 'column'", OptionKind::kMode},
    {"cmd", "COMMAND", "run \"COMMAND\" before reading stdin", OptionKind::kCmd},
    {"csv", nullptr, "set output mode to 'csv'", OptionKind::kMode},
    {"c", "COMMAND", "run \"COMMAND\" and exit", OptionKind::kCommand},
    {"dark-mode", nullptr, "use dark mode colors", OptionKind::kDarkMode},
    {"echo", nullptr, "print commands before execution", OptionKind::kEcho},
    {"f", "FILENAME", "read/process named file and exit", OptionKind::kFile},
    {"init", "FILENAME", "read/process named file", OptionKind::kInit},
    {"header", nullptr, "turn headers on", OptionKind::kHeader},
    {"h", nullptr, "show help message", OptionKind::kHelp},
    {"help", nullptr, "show help message", OptionKind::kHelp},
    {"html", nullptr, "set output mode to HTML", OptionKind::kMode},
    {"interactive", nullptr, "force interactive I/O", OptionKind::kInteractive},
    {"json", nullptr, "set output mode to 'json'", OptionKind::kMode},
    {"jsonlines", nullptr, "set output mode to 'jsonlines'", OptionKind::kMode},
    {"light-mode", nullptr, "use light mode colors", OptionKind::kLightMode},
    {"line", nullptr, "set output mode to 'line'", OptionKind::kMode},
    {"list", nullptr, "set output mode to 'list'", OptionKind::kMode},
    {"markdown", nullptr, "set output mode to 'markdown'", OptionKind::kMode},
    {"newline", "SEP", "set output row separator. Default: '\\n'", OptionKind::kNewline},
    {"no-init", nullptr, "skip processing the init file", OptionKind::kNoInit},
    {"no-stdin", nullptr, "exit after processing options instead of reading stdin",
     OptionKind::kNoStdin},
    {"noheader", nullptr, "turn headers off", OptionKind::kNoHeader},
    {"nullvalue", "TEXT", "set text string for NULL values. Default 'NULL'",
     OptionKind::kNullValue},
    {"quote", nullptr, "set output mode to 'quote'", OptionKind::kMode},
    {"readonly", nullptr, "open the database read-only", OptionKind::kReadOnly},
    {"s", "COMMAND", "run \"COMMAND\" and exit", OptionKind::kCommand},
    {"safe", nullptr, "enable safe-mode", OptionKind::kSafe},
    {"separator", "SEP", "set output column separator. Default: '|'", OptionKind::kSeparator},
    {"storage-version", "VER", "database storage compatibility version to use. Default: 'v0.10.0'",
     OptionKind::kStorageVersion},
    {"table", nullptr, "set output mode to 'table'", OptionKind::kMode},
    {"ui", nullptr,
     "launches a web interface using the ui extension (configurable with .ui_command)",
     OptionKind::kUi},
    {"unredacted", nullptr, "allow printing unredacted secrets", OptionKind::kUnredacted},
    {"unsigned", nullptr, "allow loading of unsigned extensions", OptionKind::kUnsigned},
    {"version", nullptr, "show DuckDB version", OptionKind::kVersion},
};

// Taken by value because the second attempt rewrites it: "no_stdin" fails as typed, then matches
// as "no-stdin". Names must match in full; prefixes are not accepted. The returned pointer refers
// to the static table and stays valid.
const OptionSpec* FindOption(std::string name) {
  for (int attempt = 0; attempt < 2; attempt++) {
    for (const auto& option : kOptions) {
      if (name == option.name) return &option;
    }
    // -storage_version is -storage-version.
    for (char& c : name) {
      if (c == '_') c = '-';
    }
  }
  return nullptr;
}

// `name` comes without its dashes, so "--foo" is reported as '-foo'. The typed name and the
// candidates both get one dash, so that they are compared in the same form.
std::string UnknownOption(const std::string& program, std::string_view name) {
  std::vector<std::string> names;
  for (const auto& option : kOptions) names.push_back(std::string("-") + option.name);
  std::string text =
      "Unknown Option Error: Unrecognized option '-" + std::string(name) + "'\n\nDid you mean: ";
  std::vector<std::string> close = ClosestNames("-" + std::string(name), names, 5);
  for (size_t i = 0; i < close.size(); i++) {
    if (i) text += ", ";
    text += "\"" + close[i] + "\"";
  }
  return text + "\nRun '" + program + " -help' for a list of options.\n\n";
}

// Needs an option whose `arg` is not null, because it is appended to the text; ParseCommandLine
// calls this just for such options.
std::string MissingArgument(const std::string& program, const OptionSpec& option) {
  return std::string("Missing Argument Error: Argument '-") + option.name +
         "' needs 1 arguments, but got 0\nOPTION:\n  -" + option.name + " " + option.arg + "    " +
         option.help + "\n\nRun '" + program + " -help' for a list of options.\n\n";
}

}  // namespace

std::span<const OptionSpec> Options() { return kOptions; }

bool ParseCommandLine(int argc, char** argv, Invocation* out, std::string* error) {
  // Set before any parsing because the error texts quote it; a missing or empty argv[0] keeps the
  // default name.
  if (argc > 0 && argv[0] && *argv[0]) out->program = argv[0];
  bool have_database = false;
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    // The length test comes first, so an empty word is never indexed. A lone "-" is too short to
    // be an option and counts as positional.
    if (arg.size() < 2 || arg[0] != '-') {
      // The flag, not an empty path, records that the database was named, so an empty first word
      // still takes that place. In `a.db "SELECT 1" -csv` the path is a.db, the SQL becomes a
      // command, and -csv is still read as an option.
      if (!have_database) {
        out->open.path = std::string(arg);
        have_database = true;
      } else {
        out->arguments.push_back({nullptr, std::string(arg)});
        out->stdin_off = true;
      }
      continue;
    }
    // -name and --name are the same option.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    const OptionSpec* option = FindOption(std::string(name));
    if (!option) {
      *error = UnknownOption(out->program, name);
      return false;
    }
    Argument item{option, ""};
    if (option->arg) {
      if (i + 1 >= argc) {
        *error = MissingArgument(out->program, *option);
        return false;
      }
      // The next word is taken whatever it looks like, so `-separator -` works and `-c -csv`
      // passes "-csv" as the command. Advancing `i` keeps the loop from reading it again.
      item.value = argv[++i];
    }
    switch (option->kind) {
      case OptionKind::kCommand:
      case OptionKind::kFile:
      case OptionKind::kNoStdin:
        out->stdin_off = true;
        break;
      case OptionKind::kInit:
        out->init_file = item.value;
        break;
      case OptionKind::kNoInit:
        // Wins over -init in either order, because StartupFile tests this flag first.
        out->no_init = true;
        break;
      case OptionKind::kReadOnly:
        out->open.read_only = true;
        break;
      case OptionKind::kSafe:
        out->safe = true;
        break;
      case OptionKind::kStorageVersion:
        out->open.storage_version = item.value;
        break;
      case OptionKind::kUnredacted:
        out->open.unredacted = true;
        break;
      case OptionKind::kUnsigned:
        out->open.allow_unsigned = true;
        break;
      // Options such as -csv or -bail take effect when Drive walks `arguments`, after the start-up
      // file has run, so they override what it set.
      default:
        break;
    }
    // Options already handled in the switch are appended too: -c and -f still have to run at their
    // place in the order.
    out->arguments.push_back(std::move(item));
  }
  return true;
}

}  // namespace shell
