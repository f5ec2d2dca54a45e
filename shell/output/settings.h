// Settings: how results are printed, changed by options and dot-commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/highlight.h"

namespace shell {

enum class Mode {
  kAscii,
  kBox,
  kColumn,
  kCsv,
  kDuckbox,
  kHtml,
  kInsert,
  kJson,
  kJsonLines,
  kLatex,
  kLine,
  kList,
  kMarkdown,
  kQuote,
  kTable,
  kTabs,
  kTcl,
  kTrash,
};

struct ModeName {
  const char* name;
  Mode mode;
};

// Every mode by name, in the order `.mode` lists and matches prefixes of
// them ("columns" and "lines" are accepted spellings of column and line).
std::span<const ModeName> ModeTable();
// The mode named exactly `name`, if any.
std::optional<Mode> ModeByName(std::string_view name);
// The name `.mode` reports for `mode` (tabs reports itself as list).
const char* ModeReportedName(Mode mode);
// "ascii box column ... trash ": every name, each followed by a space.
std::string ModeNameList();

// .large_number_rendering: numbers of a million and more also in words
// ("1.23 million"): under the value of a one-row result, in place of every
// value, or not at all. The default puts them under a single row only on a
// terminal.
enum class LargeNumbers { kDefault, kOff, kFooter, kAll };

// How duckbox spells the values of number columns.
struct NumberStyle {
  std::string thousand_sep;  // between groups of three digits; empty: none
  std::string decimal_sep = ".";
  LargeNumbers large = LargeNumbers::kDefault;
  // What a bare .decimal_sep reports: the byte last set, NUL for none.
  char decimal_sep_set = '\0';
};

// .pager: kept and reported; no pager is started, as results off a
// terminal are never paged and this program starts no other program.
enum class PagerMode { kAutomatic, kOn, kOff };
struct PagerSettings {
  PagerMode mode = PagerMode::kAutomatic;
  std::string command;
  uint64_t row_threshold = 50;
};

struct Settings {
  Mode mode = Mode::kDuckbox;
  std::string column_separator = "|";
  std::string row_separator = "\n";
  bool headers = true;
  // Set by -header and -noheader, which .mode column then leaves alone;
  // cleared by .headers.
  bool headers_from_option = false;
  std::string null_value = "NULL";
  // The table named by INSERT statements of the insert mode; a dot
  // separates a schema from the table.
  std::string insert_table = "table";
  // Insert mode writes line breaks in strings as they are rather than as
  // chr(10) (.dump --newlines).
  bool insert_newlines = false;
  // .width: minimum width of each column in cells; negative right-aligns.
  std::vector<int> widths;
  // .maxrows: rows duckbox shows before eliding the middle; negative: all.
  int64_t max_rows = 40;
  // .maxrows' second word: only the first rows this many set duckbox's
  // column widths, and later values wider than theirs are cut; 0: every
  // row shown sets them.
  int64_t analyze_rows = 0;
  // .maxwidth: cells duckbox may use; 0 means no limit when the output is
  // not a terminal.
  int64_t max_width = 0;
  // .columns: duckbox prints each column as a row (name, type, values) and
  // each row as a column; .rows switches back.
  bool transposed = false;
  NumberStyle numbers;
  // .last: duckbox shows every row at full width, even on a terminal.
  bool no_limits = false;
  Highlight highlight;
  PagerSettings pager;
  // .prompt: the terminal session's prompt as given ({color:…}, {setting:…},
  // {sql:…}); none: the database's name and " D ".
  std::optional<std::string> prompt;

  // Switches mode as `.mode` does, taking that mode's separators.
  void SetMode(Mode m);
  // Switches mode as a command-line option (-list, -csv ...) does: the
  // separators stay, except that csv takes ',' (rows still end in "\n").
  void SetModeFromOption(Mode m);
  std::string_view NullText() const { return null_value; }
};

}  // namespace shell
