/*
 * Builds the shell's help and usage texts as strings and leaves printing them to the caller. The
 * dot-command texts come from one constant table, the command-line text from the table behind
 * Options(). DotCommandHelp picks entries by name prefix, gathers pointers to them in table order
 * and passes them to Listing, which goes over them twice: once to measure the first column, once
 * to write the rows. DotCommandUsage needs a whole name and quotes a single entry. Nothing is
 * remembered between calls.
 */
#include "commands/help.h"

#include <algorithm>
#include <initializer_list>

#include "commands/options.h"

namespace shell {
namespace {

// A line under a dot-command's entry: an option with its description in the
// second column, or (no description) a note printed as it is.
struct HelpDetail {
  // Carries its own indentation, which counts towards the column width: "    --csv" is measured as
  // 9 characters, not 5.
  const char* left;
  // The null default lets a note be written with a single string, as in {"  Options:"}. Listing
  // tests for null both when it measures and when it prints.
  const char* right = nullptr;
};

// None of the three strings may be null: EntryName reads the first character of `usage`, and the
// others are appended to a std::string. A command without arguments has "" as its usage.
struct HelpEntry {
  // Stored without the dot, which is put in front when a text is built. Patterns are compared with
  // this bare form, so "mode" finds an entry and ".mode" does not.
  const char* name;
  const char* usage;
  const char* text;
  // Refers to an array that the braces create and does not own it. For a table at namespace scope
  // that array lives as long as the table; a copy taken from a temporary entry would point at a
  // dead one. A single detail needs two pairs of braces, one for the list and one for the detail.
  std::initializer_list<HelpDetail> details;
};

// The dot-commands as .help lists them, in its order.
const HelpEntry kHelp[] = {
    {"bail", "on|off", "Stop after hitting an error.  Default OFF", {}},
    {"binary", "on|off", "Turn binary output on or off.  Default OFF", {}},
    {"cd", "DIRECTORY", "Change the working directory to DIRECTORY", {}},
    {"changes", "on|off", "Show number of rows changed by SQL", {}},
    {"columns", "", "Column-wise rendering of query results", {}},
    {"decimal_sep",
     "SEP",
     "Sets the decimal separator used when rendering numbers. Only for duckbox mode.",
     {}},
    {"databases", "", "List names and files of attached databases", {}},
    {"dump",
     "?TABLE?",
     "Render database content as SQL",
     {{"  Options:"},
      {"    --newlines", "Allow unescaped newline characters in output"},
      {"  TABLE is a LIKE pattern for the tables to dump"},
      {"  Additional LIKE patterns can be given in subsequent arguments"}}},
    {"display_colors", "[bold|underline]", "Display all terminal colors and their names", {}},
    {"echo", "on|off", "Turn command echo on or off", {}},
    {"edit",
     "",
     "Opens an external text editor to edit a query.",
     {{"  Notes:"},
      {"    * The editor is read from the environment variables"},
      {"      DUCKDB_EDITOR, EDITOR, VISUAL in-order"},
      {"    * If none of these are set, the default editor is vi"},
      {"    * \\e can be used as an alias for .edit"}}},
    {"excel",
     "",
     "Display the output of next command in spreadsheet",
     {{"  --bom", "Put a UTF8 byte-order mark on intermediate file"}}},
    {"exit", "?CODE?", "Exit this program with return-code CODE", {}},
    {"headers", "on|off", "Turn display of headers on or off", {}},
    {"help", "?-all? ?PATTERN?", "Show help text for PATTERN", {}},
    {"highlight", "on|off", "Toggle syntax highlighting in the shell on/off", {}},
    {"highlight_colors", "OPTIONS", "Configure highlighting colors", {}},
    {"highlight_errors", "on|off", "Turn highlighting of errors on or off", {}},
    {"highlight_mode", "mixed|dark|light", "Toggle the highlight mode to dark or light mode", {}},
    {"highlight_results", "on|off", "Turn highlighting of results on or off", {}},
    {"import",
     "FILE TABLE",
     "Import data from FILE into TABLE",
     {{"  Options:"},
      {"    --csv", "Import data from CSV (read_csv)"},
      {"    --json", "Import data from JSON (read_json)"},
      {"    --parquet", "Import data from Parquet (read_parquet)"},
      {"    --[parameter] [value]", "Provides a parameter to the reader function"},
      {"    Notes:"},
      {"    * If TABLE does not exist, it is created."},
      {"    * If file type is not selected, the input mode is derived from the file extension"},
      {"    * Generic parameters are passed to the reader functions"}}},
    {"indexes",
     "?TABLE?",
     "Show names of indexes",
     {{"  Notes:"},
      {"    * If TABLE is specified, only show indexes for"},
      {"      tables matching TABLE using the LIKE operator."}}},
    {"last", "", "Render the last result without truncating", {}},
    {"large_number_rendering",
     "MODE",
     "Toggle readable rendering of large numbers (duckbox only)",
     {{"  Mode: all|footer|off"}}},
    {"log", "FILE|off", "Turn logging on or off.  FILE can be stderr/stdout", {}},
    {"maxrows",
     "COUNT",
     "Sets the maximum number of rows for display (default: 40). Only for duckbox mode.",
     {}},
    {"maxwidth",
     "COUNT",
     "Sets the maximum width in characters. 0 defaults to terminal width. Only for duckbox mode.",
     {}},
    {"mode",
     "MODE ?TABLE?",
     "Set output mode",
     {{"  MODE is one of:"},
      {"    ascii", "Columns/rows delimited by 0x1F and 0x1E"},
      {"    box", "Tables using unicode box-drawing characters"},
      {"    csv", "Comma-separated values"},
      {"    column", "Output in columns. (See .width)"},
      {"    duckbox", "Tables with extensive features"},
      {"    html", "HTML <table> code"},
      {"    insert", "SQL insert statements for TABLE"},
      {"    json", "Results in a JSON array"},
      {"    jsonlines", "Results in a NDJSON"},
      {"    latex", "LaTeX tabular environment code"},
      {"    line", "One value per line"},
      {"    list", "Values delimited by \"|\""},
      {"    markdown", "Markdown table format"},
      {"    quote", "Escape answers as for SQL"},
      {"    table", "ASCII-art table"},
      {"    tabs", "Tab-separated values"},
      {"    tcl", "TCL list elements"},
      {"    trash", "No output"}}},
    {"multiline", "", "Sets the render mode to multi-line", {}},
    {"nullvalue", "STRING", "Use STRING in place of NULL values", {}},
    {"open",
     "?OPTIONS? ?FILE?",
     "Close existing database and reopen FILE",
     {{"  Options:"},
      {"    --new", "Initialize FILE to an empty database"},
      {"    --nofollow", "Do not follow symbolic links"},
      {"    --readonly", "Open FILE in read-only mode"},
      {"    --sql", "Set FILE using SQL"}}},
    {"once",
     "?FILE?",
     "Output for the next SQL command only to FILE",
     {{"  If FILE begins with '|' then open as a pipe"},
      {"    --bom", "Put a UTF8 byte-order mark at the beginning"},
      {"    -e", "Send output to the system text editor"},
      {"    -x", "Send output as CSV to a spreadsheet (same as \".excel\")"}}},
    {"output",
     "?FILE?",
     "Send output to FILE or stdout if FILE is omitted",
     {{"  If FILE begins with '|' then open as a pipe"},
      {"    --bom", "Put a UTF8 byte-order mark at the beginning"},
      {"    -e", "Send output to the system text editor"},
      {"    -x", "Send output as CSV to a spreadsheet (same as \".excel\")"}}},
    {"pager",
     "OPTIONS",
     "Control pager usage for output",
     {{"  Options:"},
      {"    [on|off|automatic]", "Toggle pager mode (default: automatic)"},
      {"    set_[row|column]_threshold THRESHOLD",
       "In automatic mode, trigger the pager when the result has more rows/columns than this"},
      {"    [pager_command]", "Set the pager command to invoke"},
      {"  Note: Set DUCKDB_PAGER or PAGER environment variable or <cmd> to configure default "
       "pager"}}},
    {"print", "STRING...", "Print literal STRING", {}},
    {"progress_bar",
     "OPTIONS",
     "Configure the progress bar display",
     {{"  OPTIONS:"},
      {"    --add [COMPONENT]", "Add a component to the progress bar"},
      {"    --clear", "Clear all components"}}},
    {"prompt", "MAIN CONTINUE", "Replace the standard prompts", {}},
    {"quit", "", "Exit this program", {}},
    {"read", "FILE", "Read input from FILE", {}},
    {"read_line_version",
     "linenoise|fallback",
     "Sets the library used for processing interactive input",
     {}},
    {"render_completion",
     "on|off",
     "Toggle displaying of completion prompts in the shell on/off",
     {}},
    {"render_errors", "on|off", "Toggle rendering of errors in the shell on/off", {}},
    {"rows", "", "Row-wise rendering of query results (default)", {}},
    {"safe_mode", "", "Enable safe-mode", {}},
    {"separator", "COL ?ROW?", "Change the column and row separators", {}},
    {"schema",
     "?PATTERN?",
     "Show the CREATE statements matching PATTERN",
     {{"  Options:"}, {"    --indent", "Try to pretty-print the schema"}}},
    {"shell", "CMD ARGS...", "Run CMD ARGS... in a system shell", {}},
    {"show", "", "Show the current values for various settings", {}},
    {"singleline", "", "Sets the render mode to single-line", {}},
    {"startup_text",
     "none|version|all",
     "Start-up text to display. Set this as the first line in .duckdbrc",
     {}},
    {"system", "CMD ARGS...", "Run CMD ARGS... in a system shell", {}},
    {"tables", "?TABLE?", "List names of tables matching LIKE pattern TABLE", {}},
    {"thousand_sep",
     "SEP",
     "Sets the thousand separator used when rendering numbers. Only for duckbox mode.",
     {}},
    {"timer", "on|off", "Turn SQL timer on or off", {}},
    {"ui_command", "[command]", "Set the UI command", {}},
    {"version", "", "Show the version", {}},
    {"width",
     "NUM1 NUM2 ...",
     "Set minimum column widths for columnar output",
     {{"  Negative values right-justify"}}},
};

// The target length is the larger of `width` and the text's length plus one, so at least one space
// follows and resize never cuts the text. Pad("abc", 6) adds three spaces, Pad("abcdef", 6) adds
// one. Lengths are in bytes, which match screen cells as long as the tables stay ASCII.
std::string Pad(std::string text, size_t width) {
  text.resize(std::max(width, text.size() + 1), ' ');
  return text;
}

std::string EntryName(const HelpEntry& entry) {
  std::string name = std::string(".") + entry.name;
  // An empty usage adds no space either, so a bare ".quit" is measured as 5 characters.
  if (*entry.usage) name += std::string(" ") + entry.usage;
  return name;
}

// The entries, with their details when asked; the second column starts four
// cells after the longest first column among what is printed.
std::string Listing(const std::vector<const HelpEntry*>& entries, bool details) {
  size_t width = 0;
  for (const HelpEntry* entry : entries) {
    width = std::max(width, EntryName(*entry).size());
    // Details that will not be printed must not widen the column.
    if (!details) continue;
    for (const HelpDetail& detail : entry->details) {
      // Notes have no second column, so their length is ignored. The long notes under .indexes
      // would otherwise push its description far to the right; ".indexes ?TABLE?" alone sets the
      // column at 16 + 4 = 20.
      if (detail.right) width = std::max(width, std::string_view(detail.left).size());
    }
  }
  width += 4;
  std::string text;
  for (const HelpEntry* entry : entries) {
    text += Pad(EntryName(*entry), width) + entry->text + "\n";
    if (!details) continue;
    for (const HelpDetail& detail : entry->details) {
      text += detail.right ? Pad(detail.left, width) + detail.right : std::string(detail.left);
      text += "\n";
    }
  }
  return text;
}

}  // namespace

// Matching is a case-sensitive prefix test on the name, so a full name can bring in longer ones:
// "highlight" also shows highlight_colors, highlight_errors, highlight_mode and highlight_results.
// Usage and description texts are not searched.
std::string DotCommandHelp(std::string_view pattern) {
  std::vector<const HelpEntry*> entries;
  bool all = pattern == "-all" || pattern == "--all";
  // The loop variable is a reference because its address is kept; a copy made on each turn would
  // leave dangling pointers in `entries`. An empty pattern collects the whole table, since every
  // name starts with the empty string.
  for (const HelpEntry& entry : kHelp) {
    if (all || std::string_view(entry.name).starts_with(pattern)) entries.push_back(&entry);
  }
  if (pattern.empty()) {
    return Listing(entries, false) +
           "\nRun .help --all for extended information\n"
           "Run .help shortcuts for keyboard shortcuts\n";
  }
  if (entries.empty()) return "Nothing matches '" + std::string(pattern) + "'\n";
  return Listing(entries, true);
}

// Wants the exact name, unlike the prefix match of DotCommandHelp, so a partial name cannot quote
// some other command's usage: "mode" gives ".mode MODE ?TABLE?", "mo" gives an empty string.
std::string DotCommandUsage(std::string_view name) {
  for (const HelpEntry& entry : kHelp) {
    if (name == entry.name) return std::string(".") + entry.name + " " + entry.usage;
  }
  return "";
}

// Walks the table behind Options(), so an option added there shows up here without a change. Names
// with the same effect, such as -h and -help, get a line each.
std::string HelpText(const std::string& program) {
  std::string text = "Usage: " + program +
                     " [OPTIONS] FILENAME [SQL]\n\n"
                     "FILENAME is the name of a DuckDB database. A new database is created\n"
                     "if the file does not previously exist.\n\n"
                     "OPTIONS:\n";
  for (const auto& option : Options()) {
    std::string name = std::string("  -") + option.name;
    if (option.arg) name += std::string(" ") + option.arg;
    // The column is fixed at 26, not measured. The longest entry, "  -storage-version VER", has 22
    // characters and gets four spaces; one of 26 or more would still be kept apart by Pad but
    // would fall out of line.
    text += Pad(name, 26) + option.help + "\n";
  }
  return text;
}

}  // namespace shell
