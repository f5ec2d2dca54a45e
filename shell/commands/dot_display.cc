// Dot-commands that configure the terminal side of the program: the pager,
// the prompt and highlighting. Their settings are kept and reported, and
// checked as the DuckDB program checks them.
#include <cerrno>
#include <cstdlib>

#include "commands/dot_commands.h"
#include "commands/suggestions.h"
#include "output/terminal_colors.h"

namespace shell {
namespace {

// Every mode but on and off reads as automatic, so a mode added to the enum would be reported as
// automatic until it gets its own case.
const char* PagerModeName(PagerMode mode) {
  switch (mode) {
    case PagerMode::kOn:
      return "on";
    case PagerMode::kOff:
      return "off";
    default:
      return "automatic";
  }
}

// The pager `.pager on` picks when none was named: $DUCKDB_PAGER, $PAGER,
// else less.
std::string DefaultPager() {
  for (const char* name : {"DUCKDB_PAGER", "PAGER"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the search goes on to the next name.
    if (value && *value) return value;
  }
  return "less -SRX";
}

// A number as C++'s stoull reads it: leading blanks, a sign, digits, and
// anything after them ignored; none when no digit starts it or it is too
// large.
std::optional<uint64_t> ParseUnsigned(const std::string& text) {
  // This scan only decides whether a digit starts the number, because strtoull returns 0 both for
  // "0" and for text without digits. " +12abc" passes and gives 12; "abc", "-" and "" give none.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number. A minus sign is no error: "-1" wraps to the largest 64-bit
  // value.
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// The first prompt's text, checked as the DuckDB program parses it:
// \X escapes X, {TYPE:PARAMETER} is a colour, a setting, a query or a
// length limit. Empty when it parses; else the error to report.
std::string PromptError(const std::string& prompt) {
  auto unterminated = [&] {
    return "Invalid Input Error: Failed to parse prompt \"" + prompt +
           "\" - unterminated bracket or escape";
  };
  for (size_t i = 0; i < prompt.size(); i++) {
    if (prompt[i] == '\\') {
      // The increment also steps over the escaped character, so "\{" opens no bracket. A backslash
      // at the very end has nothing to escape.
      if (++i == prompt.size()) return unterminated();
      continue;
    }
    if (prompt[i] != '{') continue;
    // The first "}" ends the bracket, even inside an SQL string, since neither nesting nor escapes
    // are recognised there. For "{color:red}" close is 10, inside is "color:red", and the colon at
    // 5 splits it into "color" and "red".
    size_t close = prompt.find('}', i + 1);
    if (close == std::string::npos) return unterminated();
    std::string inside = prompt.substr(i + 1, close - i - 1);
    i = close;
    size_t colon = inside.find(':');
    // Only the first colon splits, so "{sql:select 1::int}" keeps its cast. Without a colon the
    // whole text is the type and the parameter is empty, which is an error below for each known
    // type.
    std::string type = inside.substr(0, colon);
    std::string parameter = colon == std::string::npos ? "" : inside.substr(colon + 1);
    if (type != "color" && type != "setting" && type != "sql" && type != "max_length") {
      return "Invalid Input Error: Unknown bracket type " + type;
    }
    if (parameter.empty()) return "Invalid Input Error: " + type + " requires a parameter";
    if (type == "color") {
      std::string lower;
      for (char c : parameter)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // These three words are accepted in any letter case without a colour lookup; other words go
      // to the lookup as typed.
      if (lower != "reset" && lower != "bold" && lower != "underline" &&
          !FindTerminalColor(parameter)) {
        return "Invalid Input Error: " + UnknownColorMessage(parameter);
      }
    } else if (type == "setting") {
      static constexpr const char* kSettings[] = {
          "current_database", "current_schema", "current_database_and_schema",
          "memory_limit",     "memory_usage",   "swap_usage",
          "swap_max",         "bytes_written",  "bytes_read"};
      bool known = false;
      std::string list;
      for (const char* name : kSettings) {
        // The match is case-sensitive. The loop runs to the end even after a match because it also
        // builds the list for the error.
        known = known || parameter == name;
        list += std::string(list.empty() ? "" : ", ") + name;
      }
      if (!known) {
        return "Invalid Input Error: unsupported setting \"" + parameter +
               "\" for setting, supported values: " + list;
      }
    } else if (type == "max_length" && !ParseUnsigned(parameter)) {
      return "Invalid Error: stoull";
    }
  }
  return "";
}

// Reads args[0] unchecked, so the table rows of its commands must require an argument. A word that
// is no boolean still succeeds, as off.
bool SetFlag(const DotCall& call, bool* flag) {
  *flag = ParseBoolean(call.shell, call.args[0]);
  return true;
}

// A highlighting switch: turned on, it asks for colour.
bool SetHighlightFlag(const DotCall& call, bool* flag) {
  SetFlag(call, flag);
  // Turning a switch off leaves `asked` as it was.
  if (*flag) call.shell.settings().highlight.asked = true;
  return true;
}

}  // namespace

bool DotPager(const DotCall& call) {
  PagerSettings& pager = call.shell.settings().pager;
  const DotArgs& args = call.args;
  if (args.empty()) {
    std::string text = std::string("Pager mode: ") + PagerModeName(pager.mode) + "\n";
    if (pager.mode == PagerMode::kAutomatic) {
      // The DuckDB program prints this line without its line break.
      text += "Trigger pager when rows exceed " + std::to_string(pager.row_threshold) +
              " or result set is wider than terminal";
    }
    // The command is left out only when the pager is off and none was named.
    if (pager.mode != PagerMode::kOff || !pager.command.empty()) {
      text += "Pager command: " + pager.command + "\n";
    }
    call.shell.output().buffer() += text;
    return true;
  }
  if (args.size() == 1) {
    if (args[0] == "on") {
      pager.mode = PagerMode::kOn;
      // A command named earlier is kept, and since "off" does not clear it, a later "on" uses it
      // again.
      if (pager.command.empty()) pager.command = DefaultPager();
    } else if (args[0] == "off") {
      pager.mode = PagerMode::kOff;
    } else if (args[0] == "automatic") {
      pager.mode = PagerMode::kAutomatic;
    } else {
      // Any other single word becomes the command and leaves the mode alone, so naming a pager
      // does not turn it on.
      pager.command = args[0];
    }
    return true;
  }
  if (args.size() == 2 && args[0] == "set_row_threshold") {
    // An unreadable or too large number sets the threshold to 0 without an error.
    pager.row_threshold = ParseUnsigned(args[1]).value_or(0);
    return true;
  }
  return UsageError(call.shell, *FindDotCommand("pager"));
}

bool DotPrompt(const DotCall& call) {
  if (call.args.empty()) return true;
  // The prompt is stored, unexpanded, only once it parses; on an error the old one stays.
  std::string error = PromptError(call.args[0]);
  if (error.empty()) {
    call.shell.settings().prompt = call.args[0];
    return true;
  }
  call.shell.ReportError(error);
  return false;
}

bool DotHighlight(const DotCall& call) {
  return SetHighlightFlag(call, &call.shell.settings().highlight.enabled);
}
bool DotHighlightResults(const DotCall& call) {
  return SetHighlightFlag(call, &call.shell.settings().highlight.results);
}
bool DotHighlightErrors(const DotCall& call) {
  return SetHighlightFlag(call, &call.shell.settings().highlight.errors);
}

bool DotHighlightMode(const DotCall& call) {
  const std::string& mode = call.args[0];
  // The names are case-sensitive, and a wrong one is refused before any setting changes.
  if (mode != "mixed" && mode != "dark" && mode != "light") {
    return UsageError(call.shell, *FindDotCommand("highlight_mode"));
  }
  call.shell.settings().highlight.SetMode(mode);
  return true;
}

// .display_colors [bold|underline]…: every colour's name in that colour,
// even off a terminal, as asking to see the colours asks for them.
bool DotDisplayColors(const DotCall& call) {
  bool bold = false, underline = false;
  for (const std::string& word : call.args) {
    if (word == "bold") {
      bold = true;
    } else if (word == "underline") {
      underline = true;
    } else {
      // All words are checked before anything is written, so a wrong one leaves no partial list.
      return UsageError(call.shell, *FindDotCommand("display_colors"));
    }
  }
  bool painted = call.shell.settings().highlight.enabled;
  std::string& out = call.shell.output().buffer();
  for (const TerminalColor& color : TerminalColors()) {
    if (painted) {
      // The reset after each name also ends bold and underline, so both are switched on again for
      // every colour.
      if (bold) out += "\x1b[1m";
      if (underline) out += "\x1b[4m";
      out += std::string("\x1b[") + color.code + "m" + color.name + "\x1b[00m ";
    } else {
      out += std::string(color.name) + " ";
    }
  }
  out += '\n';
  return true;
}

bool DotHighlightColors(const DotCall& call) {
  const DotArgs& args = call.args;
  Highlight& highlight = call.shell.settings().highlight;
  // Element, colour and intensity are all checked before the style is written, so a failed command
  // changes nothing. The first two arguments are read unchecked and must be guaranteed by the
  // table row.
  std::optional<HighlightElement> element = HighlightElementByName(args[0]);
  if (!element) {
    call.shell.ReportError("Unknown element '" + args[0] +
                           "', supported options: " + HighlightElementNames());
    return false;
  }
  const TerminalColor* color = FindTerminalColor(args[1]);
  if (!color) {
    call.shell.ReportError(UnknownColorMessage(args[1]), true);
    return false;
  }
  Intensity intensity = Intensity::kStandard;
  if (args.size() == 3) {
    std::string word;
    for (char c : args[2]) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "bold") {
      intensity = Intensity::kBold;
    } else if (word == "underline") {
      intensity = Intensity::kUnderline;
    } else if (word != "standard") {
      call.shell.ReportError("Unknown intensity '" + args[2] +
                             "', supported options: standard, bold, underline");
      return false;
    }
  }
  // Colour and intensity are replaced together, so leaving out the third argument returns a bold
  // element to standard.
  highlight.style(*element) = {color->code, intensity};
  // The element's enum value is the index, so `chosen` needs a slot for each element.
  highlight.chosen[static_cast<int>(*element)] = true;
  return true;
}

}  // namespace shell
