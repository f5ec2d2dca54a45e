// The dot-command table, the parsing of dot-command lines, and the commands
// that change settings or print.
#include "commands/dot_commands.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "commands/help.h"
#include "commands/suggestions.h"
#include "render/renderer.h"

namespace shell {
namespace {

// Runs the shell's dot-commands: splits a typed line into words, finds the command in one static
// table, checks the number of arguments and calls the table's handler. Handlers get a DotCall
// holding the shell, the arguments and the source. They change fields of the shell or its
// settings, or append to its output buffer, and return whether the command succeeded. Because the
// count check comes first, a handler whose table entry demands an argument reads args[0]
// unchecked, so its minimum must not be lowered alone. On/off words go through ParseBoolean, which
// warns about junk and reads it as off instead of failing.
bool Cosmetic(const DotCall&) { return true; }

// A terminal setting taking one of `choices`; a usage error otherwise.
bool OneOf(const DotCall& call, const char* name, std::initializer_list<std::string_view> choices) {
  // The match is exact and case-sensitive, and an accepted choice is not stored anywhere: the
  // command succeeds without effect.
  for (std::string_view choice : choices) {
    if (call.args[0] == choice) return true;
  }
  // `name` must be spelled as in the command table, since the result of the lookup is dereferenced
  // unchecked.
  return UsageError(call.shell, *FindDotCommand(name));
}

// A terminal switch: on/off read as any boolean is, warning included.
bool CosmeticBoolean(const DotCall& call) {
  // Called only for the warning it writes on junk; the value is dropped, and the command succeeds
  // either way.
  ParseBoolean(call.shell, call.args[0]);
  return true;
}

// .progress_bar --clear | --add COMPONENT …: no bar is drawn off a terminal,
// but the arguments are checked as DuckDB checks them.
bool DotProgressBar(const DotCall& call) {
  for (size_t i = 0; i < call.args.size(); i++) {
    if (call.args[i] == "--clear") continue;
    // --add takes the next word as its component whatever that word is, so "--add --clear" is one
    // pair. As the last word, --add has no component and falls through to the usage error.
    if (call.args[i] == "--add" && i + 1 < call.args.size()) {
      i++;
      continue;
    }
    return UsageError(call.shell, *FindDotCommand("progress_bar"));
  }
  return true;
}

// The old syntax-colour commands: `.error red` is `.highlight_colors error
// red`, announced as going away.
bool DeprecatedColour(const DotCall& call, const char* name) {
  // Written as a plain warning, not reported as an error: the command still goes on and its result
  // is that of .highlight_colors.
  call.shell.WriteError(std::string("WARNING: .") + name +
                        " [COLOR] will be removed in a future release, use .render_color " + name +
                        " " + call.args[0] + " instead\n");
  // The handler is called directly, past the argument count check in RunDotCommand. The two words
  // built here, such as "error" and "red", satisfy the minimum of two that the table sets for
  // highlight_colors.
  DotArgs args{name, call.args[0]};
  return DotHighlightColors(DotCall{call.shell, args, call.source});
}

// Returns false in every case, so a handler can report the refusal and fail in one return
// statement.
bool Refused(const DotCall& call, const char* what) {
  call.shell.ReportError(std::string("Error: ") + what +
                         " is disabled in this program: it does not start other programs");
  return false;
}

bool DotShell(const DotCall& call) {
  // The command fails in both modes; safe mode is tested first only so that its own message is the
  // one shown.
  if (call.shell.safe_mode()) {
    call.shell.ReportError(".sh/.system cannot be used in -safe mode");
    return false;
  }
  return Refused(call, "running shell commands (.shell, .system)");
}

bool DotExcel(const DotCall& call) {
  if (call.shell.safe_mode()) {
    call.shell.ReportError(".output/.once/.excel cannot be used in -safe mode");
    return false;
  }
  return Refused(call, ".excel (it opens a spreadsheet program)");
}

// Succeeds even on junk: ".timer maybe" writes the warning of ParseBoolean, switches the timer off
// and returns true.
bool SetBoolean(const DotCall& call, bool* target) {
  *target = ParseBoolean(call.shell, call.args[0]);
  return true;
}

bool DotBail(const DotCall& call) {
  // `bail` is an enum and not a bool, so SetBoolean cannot write it and the value is translated
  // here.
  bool on = ParseBoolean(call.shell, call.args[0]);
  call.shell.bail = on ? Bail::kOn : Bail::kOff;
  return true;
}
bool DotChanges(const DotCall& call) { return SetBoolean(call, &call.shell.changes); }
bool DotEcho(const DotCall& call) { return SetBoolean(call, &call.shell.echo); }
// .headers undoes -header and -noheader: a later .mode column names its
// columns again.
bool DotHeaders(const DotCall& call) {
  call.shell.settings().headers_from_option = false;
  return SetBoolean(call, &call.shell.settings().headers);
}
bool DotTimer(const DotCall& call) { return SetBoolean(call, &call.shell.timer); }

bool DotNullValue(const DotCall& call) {
  call.shell.settings().null_value = call.args[0];
  return true;
}

// An exit code as C's strtol reads it with base 0, plus K/M/G multipliers;
// junk reads as 0, and a value past the 64-bit range stops at its end.
int ExitCode(const std::string& text) {
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "16", "0x10" and "020" all read as 16. `end` is left
  // at the first character not read, or at the start of the text if there is no number.
  long long value = std::strtoll(text.c_str(), &end, 0);
  long long multiplier = 1;
  // Only the one character after the number counts: "2k" and "2kb" both give 2000. Any other
  // character leaves the multiplier at 1, so "3x" is 3.
  switch (end ? *end : '\0') {
    case 'k':
    case 'K':
      multiplier = 1000;
      break;
    case 'm':
    case 'M':
      multiplier = 1000000;
      break;
    case 'g':
    case 'G':
      multiplier = 1000000000;
      break;
    default:
      break;
  }
  long long code = 0;
  // The builtin returns true when the product does not fit in 64 bits. The multiplier is positive,
  // so the sign of `value` tells which end of the range was passed.
  if (__builtin_mul_overflow(value, multiplier, &code)) code = value < 0 ? LLONG_MIN : LLONG_MAX;
  return static_cast<int>(code);
}

bool DotExit(const DotCall& call) {
  // Only records the request and returns as other commands do; nothing is torn down here.
  call.shell.exit_request = call.args.empty() ? 0 : ExitCode(call.args[0]);
  return true;
}

bool DotQuit(const DotCall& call) {
  call.shell.exit_request = 0;
  return true;
}

bool DotPrint(const DotCall& call) {
  std::string line;
  // The words arrive already split, so runs of blanks between them shrink to one space: `.print a
  // b` prints "a b", while `.print "a   b"` keeps all three. Without arguments an empty line is
  // printed.
  for (size_t i = 0; i < call.args.size(); i++) {
    if (i) line += ' ';
    line += call.args[i];
  }
  call.shell.output().buffer() += line + "\n";
  return true;
}

bool DotHelp(const DotCall& call) {
  call.shell.output().buffer() += DotCommandHelp(call.args.empty() ? "" : call.args[0]);
  return true;
}

// Two steps are needed because # does not expand its argument: used directly, it would give the
// text "__GNUC__" and not the number. The outer macro expands the argument first, then the inner
// one quotes it.
#define BRINTEL_STRINGIFY2(x) #x
#define BRINTEL_STRINGIFY(x) BRINTEL_STRINGIFY2(x)
// The compiler that built this program, as .version names it.
#if defined(__clang__)
constexpr char kCompiler[] = "clang-" BRINTEL_STRINGIFY(__clang_major__) "." BRINTEL_STRINGIFY(
    __clang_minor__) "." BRINTEL_STRINGIFY(__clang_patchlevel__);
#else
// Clang defines the __GNUC__ macros as well, so __clang__ has to be tested first or a clang build
// would be named gcc.
constexpr char kCompiler[] = "gcc-" BRINTEL_STRINGIFY(__GNUC__) "." BRINTEL_STRINGIFY(
    __GNUC_MINOR__) "." BRINTEL_STRINGIFY(__GNUC_PATCHLEVEL__);
#endif

bool DotVersion(const DotCall& call) {
  call.shell.output().buffer() += "DuckDB " + call.shell.VersionLine() + "\n" + kCompiler + "\n";
  return true;
}

bool DotEdit(const DotCall& call) {
  call.shell.ReportError("Command \"edit\" is unsupported in the current version of the CLI");
  return false;
}

// An exact mode name, else the first in table order that starts with `typed`.
std::optional<Mode> ModeByPrefix(std::string_view typed) {
  // An exact name wins before any prefix is tried, so a full name never depends on the order of
  // the table below.
  if (std::optional<Mode> exact = ModeByName(typed)) return exact;
  // DuckDB's order of trying prefixes, and the shortest prefix each takes:
  // ".mode l" is latex, ".mode li" nothing, ".mode t" tcl.
  static constexpr struct {
    // Each entry takes any beginning of `name` that has at least `min_prefix` characters. Order
    // settles ties: "ta" and "tab" are tabs, as it stands before table, and "j" is json, not
    // jsonlines.
    const char* name;
    size_t min_prefix;
    Mode mode;
  } kByPrefix[] = {
      {"lines", 3, Mode::kLine},        {"columns", 1, Mode::kColumn},
      {"list", 3, Mode::kList},         {"html", 1, Mode::kHtml},
      {"tcl", 1, Mode::kTcl},           {"csv", 1, Mode::kCsv},
      {"tabs", 1, Mode::kTabs},         {"insert", 1, Mode::kInsert},
      {"quote", 1, Mode::kQuote},       {"ascii", 1, Mode::kAscii},
      {"markdown", 1, Mode::kMarkdown}, {"table", 1, Mode::kTable},
      {"box", 1, Mode::kBox},           {"duckbox", 1, Mode::kDuckbox},
      {"latex", 1, Mode::kLatex},       {"trash", 1, Mode::kTrash},
      {"json", 1, Mode::kJson},         {"jsonlines", 1, Mode::kJsonLines},
  };
  for (const auto& entry : kByPrefix) {
    // The length test also keeps an empty word from matching: every name starts with it, but each
    // minimum is at least 1.
    if (typed.size() >= entry.min_prefix && std::string_view(entry.name).starts_with(typed)) {
      return entry.mode;
    }
  }
  return std::nullopt;
}

bool DotMode(const DotCall& call) {
  Settings& settings = call.shell.settings();
  if (call.args.empty()) {
    call.shell.output().buffer() +=
        std::string("current output mode: ") + ModeReportedName(settings.mode) + "\n";
    return true;
  }
  std::optional<Mode> mode = ModeByPrefix(call.args[0]);
  if (!mode) {
    call.shell.ReportError("Error: mode should be one of: " + ModeNameList());
    return false;
  }
  // Checked before SetMode, so a rejected command leaves the current mode and table name as they
  // were.
  if (call.args.size() == 2 && *mode != Mode::kInsert) {
    // The message goes out through WriteError and not ReportError, so the failure is marked
    // separately.
    call.shell.set_failed();
    call.shell.WriteError("TABLE argument can only be used with .mode insert");
    return false;
  }
  settings.SetMode(*mode);
  // Set after SetMode, so the given table name stands whatever SetMode does to the settings.
  // Without TABLE this line leaves insert_table alone.
  if (call.args.size() == 2) settings.insert_table = call.args[1];
  return true;
}

// Separators are given with C escapes, already undone by the word splitter.
bool DotSeparator(const DotCall& call) {
  call.shell.settings().column_separator = call.args[0];
  // With one argument the row separator keeps its current value.
  if (call.args.size() == 2) call.shell.settings().row_separator = call.args[1];
  return true;
}

// "\n" for a line break, as .show quotes separators.
std::string Escaped(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      // The backslash is doubled so the output stays unambiguous: a line break shows as \n, while
      // a backslash followed by the letter n shows as \\n.
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

bool DotShow(const DotCall& call) {
  Shell& sh = call.shell;
  Settings& s = sh.settings();
  std::string mode = ModeReportedName(s.mode);
  auto line = [](const char* label, const std::string& value) {
    // Right-aligns the labels in 12 columns: "echo" gets 8 spaces, "colseparator" none. A label
    // must not be longer than 12 characters, because the subtraction is unsigned and would wrap to
    // a huge count.
    std::string text(12 - std::string_view(label).size(), ' ');
    return text + label + ": " + value + "\n";
  };
  std::string out = line("echo", sh.echo ? "on" : "off") +
                    line("headers", s.headers ? "on" : "off") + line("mode", mode) +
                    line("nullvalue", Escaped(s.NullText())) +
                    line("output", sh.output().to_stdout() ? "stdout" : sh.output().path()) +
                    line("colseparator", Escaped(s.column_separator)) +
                    line("rowseparator", Escaped(s.row_separator));
  std::string widths;
  for (int w : s.widths) widths += std::to_string(w) + " ";
  out += line("width", widths);
  out += line("filename", sh.database_path());
  sh.output().buffer() += out;
  return true;
}

// Wider than any screen; a larger .width would only make every row of the
// result that many bytes long.
constexpr long long kMaxColumnWidth = 100000;

bool DotWidth(const DotCall& call) {
  std::vector<int> widths;
  for (const auto& a : call.args) {
    // Text that is not a number reads as 0, and a number too large for 64 bits stops at the end of
    // the range.
    long long w = std::strtoll(a.c_str(), nullptr, 10);
    // Clamped while still 64 bits wide, so the cast to int cannot change the value: 250000 becomes
    // 100000 and -250000 becomes -100000. The sign is kept.
    widths.push_back(static_cast<int>(std::clamp(w, -kMaxColumnWidth, kMaxColumnWidth)));
  }
  // Replaces the whole list, so a bare .width clears all widths set before.
  call.shell.settings().widths = std::move(widths);
  return true;
}

bool DotMaxRows(const DotCall& call) {
  Settings& s = call.shell.settings();
  if (call.args.empty()) {
    // No limit reads as the largest count, as the official program has it.
    call.shell.output().buffer() +=
        "current max rows: " + std::to_string(static_cast<uint64_t>(s.max_rows)) + "\n";
    return true;
  }
  // A word that is not a number sets 0 without a warning. The optional second argument sets
  // analyze_rows, which the bare command does not report.
  s.max_rows = std::strtoll(call.args[0].c_str(), nullptr, 10);
  if (call.args.size() > 1) s.analyze_rows = std::strtoll(call.args[1].c_str(), nullptr, 10);
  return true;
}

bool DotMaxWidth(const DotCall& call) {
  Settings& s = call.shell.settings();
  if (call.args.empty()) {
    // "rows" is what the reference program prints here too.
    call.shell.output().buffer() += "current max rows: " + std::to_string(s.max_width) + "\n";
    return true;
  }
  s.max_width = std::strtoll(call.args[0].c_str(), nullptr, 10);
  return true;
}

bool DotColumns(const DotCall& call) {
  // .columns and .rows write the same flag, so the one given last decides.
  call.shell.settings().transposed = true;
  return true;
}

bool DotRows(const DotCall& call) {
  call.shell.settings().transposed = false;
  return true;
}

// A separator: one byte, "space" or "none" (`none_means`).
std::optional<std::string> Separator(const std::string& word, const char* none_means) {
  // The words are matched before the length test, which would refuse them. `none_means` lets each
  // caller say what "none" stores: an empty string for thousands, "." for decimals.
  if (word == "space") return " ";
  if (word == "none") return none_means;
  // The size is in bytes, so an empty word is refused, and so is a single character that takes two
  // bytes in UTF-8.
  if (word.size() != 1) return std::nullopt;
  return word;
}

// .thousand_sep and .decimal_sep: bare, they report the byte set (NUL when
// none is).
bool SetSeparator(const DotCall& call, const char* name, const char* what, const char* none_means,
                  std::string* separator, char* reported) {
  // `separator` is the text stored for use, while `reported` is the byte a bare command prints.
  // They are kept apart because after "none" the report is a NUL byte even if the stored text is
  // not empty.
  if (call.args.empty()) {
    call.shell.output().buffer() +=
        std::string("current ") + what + " separator: " + std::string(1, *reported) + "\n";
    return true;
  }
  std::optional<std::string> sep = Separator(call.args[0], none_means);
  if (!sep) {
    call.shell.ReportError(std::string(".") + name +
                           " SEP must be one byte, \"space\" or \"none\"");
    return false;
  }
  *separator = *sep;
  *reported = call.args[0] == "none" ? '\0' : (*sep)[0];
  return true;
}

bool DotThousandSep(const DotCall& call) {
  NumberStyle& numbers = call.shell.settings().numbers;
  // A local copy is enough here: "none" stores an empty string, so the byte to report can be
  // worked out from the separator on each call. What SetSeparator writes to the local is dropped.
  char reported = numbers.thousand_sep.empty() ? '\0' : numbers.thousand_sep[0];
  return SetSeparator(call, "thousand_sep", "thousand", "", &numbers.thousand_sep, &reported);
}

bool DotDecimalSep(const DotCall& call) {
  NumberStyle& numbers = call.shell.settings().numbers;
  // The reported byte needs a field of its own here: "none" stores ".", so the separator alone
  // could not tell it from a "." set by the user.
  return SetSeparator(call, "decimal_sep", "decimal", ".", &numbers.decimal_sep,
                      &numbers.decimal_sep_set);
}

// all, footer, off; else a boolean: on is the default (words under a single
// row on a terminal).
bool DotLargeNumbers(const DotCall& call) {
  const std::string& word = call.args[0];
  LargeNumbers& large = call.shell.settings().numbers.large;
  // These words are case-sensitive, unlike on and off: "ALL" goes to ParseBoolean, which warns and
  // reads it as off.
  if (word == "all") {
    large = LargeNumbers::kAll;
  } else if (word == "footer") {
    large = LargeNumbers::kFooter;
  } else {
    large = ParseBoolean(call.shell, word) ? LargeNumbers::kDefault : LargeNumbers::kOff;
  }
  return true;
}

// Prints the last result again in the current mode, every row at full width.
bool DotLast(const DotCall& call) {
  std::string why;
  // The shared pointer keeps the result alive while it is being printed. If there is none to show,
  // `why` holds the reason for the error message.
  std::shared_ptr<const KeptResult> result = call.shell.last_result().Get(&why);
  if (!result) {
    call.shell.ReportError("Error: " + why);
    return false;
  }
  // A kept result marked as a plan is not printed again, and this counts as success.
  if (result->plan) return true;
  // Works on a copy, so the limits are lifted for this one print and the user's .maxrows and
  // .maxwidth stay in force.
  Settings settings = call.shell.settings();
  settings.max_rows = -1;
  settings.max_width = 0;
  settings.no_limits = true;
  std::unique_ptr<Renderer> renderer = NewRenderer(settings, call.shell.output());
  renderer->Begin(result->shape);
  // The chunks belong to the kept result and are not destroyed here, so .last can be given again.
  for (duckdb_data_chunk chunk : result->chunks) renderer->Rows(ChunkRows(result->shape, chunk));
  renderer->End();
  return true;
}

bool DotSafeMode(const DotCall& call) { return call.shell.EnterSafeMode(); }

// Each entry holds the name, shortest accepted prefix, fewest and most arguments (-1 for no upper
// limit), usage, help text and handler. The order matters, since FindDotCommand takes the first
// entry whose prefix fits: ".d" passes databases (needs 2) and decimal_sep (needs 3) and runs
// dump. A new entry placed early, or with a low minimum, can take over abbreviations that now
// reach a later one.
const DotCommand kCommands[] = {
    {"bail", 3, 1, 1, "on|off", "Stop after hitting an error.  Default OFF", DotBail},
    {"binary", 3, 1, 1, "on|off", "Turn binary output on or off.  Default OFF", Cosmetic},
    {"cd", 0, 1, 1, "DIRECTORY", "Change the working directory to DIRECTORY", DotCd},
    {"changes", 3, 1, 1, "on|off", "Show number of rows changed by SQL", DotChanges},
    {"columns", 0, 0, 0, "", "Print duckbox results column-wise: one row per column", DotColumns},
    {"comment", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "comment"); }},
    {"constant", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "constant"); }},
    {"cont", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "cont"); }},
    {"cont_sel", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "cont_sel"); }},
    {"echo", 3, 1, 1, "on|off", "Turn command echo on or off", DotEcho},
    {"databases", 2, 0, 0, "", "List names and files of attached databases", DotDatabases},
    {"decimal_sep", 3, 0, 1, "SEP", "Decimal separator for numbers in duckbox", DotDecimalSep},
    {"dump", 0, 0, -1, "?--newlines? ?OBJECTS?", "Render database content as SQL", DotDump},
    {"display_colors", 0, 0, -1, "[bold|underline]", nullptr, DotDisplayColors},
    {"edit", 0, 0, -1, "", "Open an external text editor (not supported)", DotEdit},
    {"error", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "error"); }},
    {"excel", 0, 0, -1, "", "Display the output of next command in spreadsheet (disabled)",
     DotExcel},
    {"exit", 0, 0, 1, "?CODE?", "Exit this program with return-code CODE", DotExit},
    {"headers", 0, 1, 1, "on|off", "Turn display of headers on or off", DotHeaders},
    {"help", 0, 0, -1, "?-all? ?PATTERN?", "Show help text for PATTERN", DotHelp},
    {"highlight", 0, 1, 1, "on|off", "Toggle highlighting on or off", DotHighlight},
    {"highlight_colors", 0, 2, 3, "OPTIONS", "Configure highlighting colors", DotHighlightColors},
    {"highlight_errors", 0, 1, 1, "on|off", "Turn highlighting of errors on or off",
     DotHighlightErrors},
    {"highlight_mode", 0, 1, 1, "mixed|dark|light",
     "Toggle the highlight mode to dark or light mode", DotHighlightMode},
    {"highlight_results", 0, 1, 1, "on|off", "Turn highlighting of results on or off",
     DotHighlightResults},
    {"import", 0, 0, -1, "FILE TABLE", "Import data from FILE into TABLE", DotImport},
    {"indexes", 0, 0, 1, "?TABLE?", "Show names of indexes", DotIndexes},
    {"indices", 0, 0, 1, "?TABLE?", "Show names of indexes", DotIndexes},
    {"keyword", 0, 1, 1, "?COLOR?", nullptr,
     [](const DotCall& call) { return DeprecatedColour(call, "keyword"); }},
    {"large_number_rendering", 0, 1, 1, "MODE",
     "Large numbers in words in duckbox (under a single row, or everywhere)", DotLargeNumbers},
    {"last", 0, 0, 0, "", "Render the last result without row or width limits", DotLast},
    {"log", 0, 1, 1, "FILE|off", "Turn logging on or off.  FILE can be stderr/stdout", DotLog},
    {"maxrows", 0, 0, 2, "COUNT", "Sets the maximum number of rows for display (duckbox)",
     DotMaxRows},
    {"maxwidth", 0, 0, 1, "COUNT", "Sets the maximum width in characters (duckbox)", DotMaxWidth},
    {"mode", 0, 0, 2, "MODE ?TABLE?", "Set output mode", DotMode},
    {"multiline", 0, 0, 0, "", nullptr, Cosmetic},
    {"nullvalue", 0, 1, 1, "STRING", "Use STRING in place of NULL values", DotNullValue},
    {"once", 0, 0, -1, "FILE", "Output for the next SQL command only to FILE", DotOnce},
    {"open", 2, 0, -1, "?OPTIONS? ?FILE?", "Close existing database and reopen FILE", DotOpen},
    {"output", 0, 0, -1, "?FILE?", "Send output to FILE or stdout if FILE is omitted", DotOutput},
    {"pager", 0, 0, 2, "OPTIONS", "Control pager usage for output", DotPager},
    {"print", 3, 0, -1, "STRING...", "Print literal STRING", DotPrint},
    {"progress_bar", 0, 1, -1, "", nullptr, DotProgressBar},
    {"prompt", 0, 0, -1, "MAIN CONTINUE", "Replace the standard prompts", DotPrompt},
    {"quit", 0, 0, 0, "", "Exit this program", DotQuit},
    {"read", 3, 1, 1, "FILE", "Read input from FILE", DotRead},
    {"read_line_version", 0, 1, 1, "", nullptr,
     [](const DotCall& call) {
       return OneOf(call, "read_line_version", {"linenoise", "fallback"});
     }},
    {"render_completion", 0, 1, 1, "", nullptr, CosmeticBoolean},
    {"render_errors", 0, 1, 1, "", nullptr, CosmeticBoolean},
    {"rows", 0, 0, 0, "", "Print duckbox results row-wise (the default)", DotRows},
    {"safe_mode", 0, 0, 0, "", "Enable safe-mode: no file access, configuration locked",
     DotSafeMode},
    {"schema", 0, 0, -1, "?PATTERN?", "Show the CREATE statements matching PATTERN", DotSchema},
    {"separator", 0, 1, 2, "COL ?ROW?", "Change the column and row separators", DotSeparator},
    {"shell", 0, 1, -1, "CMD ARGS...", "Run CMD ARGS... in a system shell (disabled)", DotShell},
    {"show", 0, 0, 0, "", "Show the current values for various settings", DotShow},
    {"singleline", 0, 0, 0, "", nullptr, Cosmetic},
    {"startup_text", 0, 1, 1, "", nullptr,
     [](const DotCall& call) {
       return OneOf(call, "startup_text", {"none", "version", "all"});
     }},
    {"system", 0, 1, -1, "CMD ARGS...", "Run CMD ARGS... in a system shell (disabled)", DotShell},
    {"tables", 2, 0, 1, "?TABLE?", "List names of tables matching LIKE pattern TABLE", DotTables},
    {"thousand_sep", 4, 0, 1, "SEP", "Thousand separator for numbers in duckbox", DotThousandSep},
    {"timer", 0, 1, 1, "on|off", "Turn SQL timer on or off", DotTimer},
    {"ui_command", 0, 0, -1, "", nullptr, Cosmetic},
    {"version", 0, 0, 0, "", "Show the version", DotVersion},
    {"width", 0, 0, -1, "NUM1 NUM2 ...", "Set minimum column widths for columnar output", DotWidth},
};

}  // namespace

// A view of the static table, not a copy, so it stays valid for the whole run.
std::span<const DotCommand> DotCommands() { return kCommands; }

std::vector<std::string> DotCommandNamesToComplete() {
  // The same names as in kCommands in another order, for example decimal_sep before databases. The
  // lists are separate because the order of kCommands decides what abbreviations mean. Nothing
  // ties them together, so a new command has to be added to both.
  static constexpr const char* kTabOrder[] = {
      "bail",
      "binary",
      "cd",
      "changes",
      "columns",
      "comment",
      "constant",
      "cont",
      "cont_sel",
      "decimal_sep",
      "databases",
      "dump",
      "display_colors",
      "echo",
      "edit",
      "error",
      "excel",
      "exit",
      "headers",
      "help",
      "highlight",
      "highlight_colors",
      "highlight_errors",
      "highlight_mode",
      "highlight_results",
      "import",
      "indexes",
      "indices",
      "keyword",
      "last",
      "large_number_rendering",
      "log",
      "maxrows",
      "maxwidth",
      "mode",
      "multiline",
      "nullvalue",
      "open",
      "once",
      "output",
      "pager",
      "print",
      "progress_bar",
      "prompt",
      "quit",
      "read",
      "read_line_version",
      "render_completion",
      "render_errors",
      "rows",
      "safe_mode",
      "separator",
      "schema",
      "shell",
      "show",
      "singleline",
      "startup_text",
      "system",
      "tables",
      "thousand_sep",
      "timer",
      "ui_command",
      "version",
      "width",
  };
  std::vector<std::string> names;
  for (const char* name : kTabOrder) names.push_back(std::string(".") + name);
  return names;
}

const DotCommand* FindDotCommand(std::string_view typed) {
  // An empty word would otherwise match the first entry with a minimum of 0, as every name begins
  // with it. RunDotCommand relies on the null result for a line with no words.
  if (typed.empty()) return nullptr;
  // The whole table is searched for an exact name first, so a full name is found whatever its
  // minimum or place in the table.
  for (const auto& command : kCommands) {
    if (std::string_view(command.name) == typed) return &command;
  }
  for (const auto& command : kCommands) {
    std::string_view name = command.name;
    // A word longer than the name never matches, because substr then yields just the name. A
    // minimum of 0 accepts any beginning, so ".t" is timer: tables needs 2 characters and
    // thousand_sep 4.
    if (name.substr(0, typed.size()) == typed &&
        typed.size() >= static_cast<size_t>(command.min_prefix)) {
      return &command;
    }
  }
  return nullptr;
}

// Words are separated by blanks or wrapped in quotes. A quote counts only at the start of a word,
// so a"b stays as typed, and a closing quote ends the word even with no blank after it: "a"b gives
// two words. A pair of quotes with nothing between them gives an empty word, and an unclosed quote
// runs to the end of the line.
std::vector<std::string> SplitDotWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto escape = [&](std::string& word) {
    // Entered with `i` on the backslash and left with `i` on the last character used, so the
    // caller's i++ moves past the whole escape. The caller must have checked that a character
    // follows.
    char e = line[++i];
    switch (e) {
      case 'a':
        word += '\a';
        break;
      case 'b':
        word += '\b';
        break;
      case 't':
        word += '\t';
        break;
      case 'n':
        word += '\n';
        break;
      case 'v':
        word += '\v';
        break;
      case 'f':
        word += '\f';
        break;
      case 'r':
        word += '\r';
        break;
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0';
          // Up to two more octal digits follow the first: \101 is 1*64 + 0*8 + 1 = 65, the letter
          // A. The loop stops early at a non-octal character or the end of the line.
          for (int k = 0; k < 2 && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '7';
               k++) {
            value = value * 8 + (line[++i] - '0');
          }
          word += static_cast<char>(value);
        } else {
          word += e;  // \" \' \\ and any other escaped character
        }
    }
  };
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
    if (i >= line.size()) break;
    std::string word;
    char quote = line[i] == '\'' || line[i] == '"' ? line[i++] : '\0';
    while (i < line.size()) {
      char c = line[i];
      if (quote ? c == quote : std::isspace(static_cast<unsigned char>(c))) break;
      // Backslashes are plain text inside single quotes, so '\n' there stays two characters. A
      // backslash at the very end of the line is also kept, having nothing to escape.
      if (quote != '\'' && c == '\\' && i + 1 < line.size()) {
        escape(word);
      } else {
        word += c;
      }
      i++;
    }
    if (quote && i < line.size()) i++;  // the closing quote
    // A "\0" escape ends the word, as it ends a C string: no path, pattern
    // or separator holds a NUL byte.
    word.resize(std::strlen(word.c_str()));
    words.push_back(std::move(word));
  }
  return words;
}

bool ParseBoolean(Shell& shell, std::string_view word) {
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Compared in lower case, so "ON" and "Yes" work too. "true" and "false" are not among the
  // words: both end in the warning and read as off.
  if (lower == "on" || lower == "yes") return true;
  if (lower == "off" || lower == "no") return false;
  // A number: decimal digits, or hexadecimal ones after "0x"; no sign. Its
  // value is kept in 32 bits, so 4294967296 is off.
  bool hex = word.starts_with("0x");
  std::string_view digits = hex ? word.substr(2) : word;
  uint32_t value = 0;
  // "0x" with no digits counts as the number 0 and is off without a warning, while an empty word
  // is no number and gets the warning. The prefix must have a small x, so "0X1" is refused at its
  // X.
  bool number = hex || !digits.empty();
  for (char c : digits) {
    // Letters count only after "0x": in "0xc", c is 'c' - 'a' + 10 = 12. In a decimal word a
    // letter gives -1, which ends the loop and leads to the warning.
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : hex && std::isxdigit(static_cast<unsigned char>(c))
                    ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                    : -1;
    if (digit < 0) {
      number = false;
      break;
    }
    // The arithmetic is unsigned, so a long number wraps around in a defined way instead of
    // overflowing.
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  if (number) return value != 0;
  shell.WriteError("ERROR: Not a boolean value: \"" + std::string(word) + "\". Assuming \"no\".\n");
  return false;
}

bool UsageError(Shell& shell, const DotCommand& command, std::string_view typed) {
  std::string usage = DotCommandUsage(command.name);
  // Falls back to the usage column of the command table when the help text has no usage for the
  // command.
  if (usage.empty()) usage = std::string(".") + command.name + " " + command.usage;
  // Callers that do not know what was typed leave it empty, and the message then gives the full
  // name. RunDotCommand passes the typed word, so an abbreviation is shown as the user wrote it.
  if (typed.empty()) typed = command.name;
  shell.ReportError("Invalid Command Error: Invalid usage of command '." + std::string(typed) +
                    "'\n\nUsage: '" + usage + "'");
  return false;
}

bool Shell::RunDotCommand(std::string_view line, Source source) {
  // Drops the leading dot. The line must not be empty, as substr throws when asked to start past
  // the end.
  std::vector<std::string> words = SplitDotWords(line.substr(1));
  std::string typed = words.empty() ? "" : words[0];
  const DotCommand* command = FindDotCommand(typed);
  if (!command) {
    std::vector<std::string> names;
    for (const auto& c : kCommands) names.push_back(std::string(".") + c.name);
    std::string message =
        "Unknown Command Error: Unrecognized command '" + typed + "'\n\nDid you mean: ";
    // What was typed is compared without its dot against names with theirs.
    std::vector<std::string> close = ClosestNames(typed, names, 5);
    for (size_t i = 0; i < close.size(); i++) {
      if (i) message += ", ";
      message += "\"" + close[i] + "\"";
    }
    ReportError(message + "\nRun '.help' for more information.");
    return false;
  }
  // There is at least one word here: with none, `typed` was empty, FindDotCommand returned null
  // and the function has already returned.
  DotArgs args(words.begin() + 1, words.end());
  // max_args is tested for a negative value before the cast, since -1 means no limit and would
  // turn into a huge unsigned number.
  if (args.size() < static_cast<size_t>(command->min_args) ||
      (command->max_args >= 0 && args.size() > static_cast<size_t>(command->max_args))) {
    return UsageError(*this, *command, typed);
  }
  return command->run(DotCall{*this, args, source});
}

}  // namespace shell
