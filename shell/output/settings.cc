/*
 * Maps mode names to Mode values and back through one table, and applies a mode change to
 * Settings. The lookups scan the table from the top, so the order of its rows decides which
 * spelling is reported. SetMode replaces the separators its case names, while SetModeFromOption
 * touches only the column separator, and only for csv and tabs.
 */
#include "output/settings.h"

namespace shell {
namespace {

constexpr ModeName kModes[] = {
    {"ascii", Mode::kAscii},       {"box", Mode::kBox},
    {"column", Mode::kColumn},     {"columns", Mode::kColumn},
    {"csv", Mode::kCsv},           {"duckbox", Mode::kDuckbox},
    {"html", Mode::kHtml},         {"insert", Mode::kInsert},
    {"json", Mode::kJson},         {"jsonlines", Mode::kJsonLines},
    {"latex", Mode::kLatex},       {"line", Mode::kLine},
    {"lines", Mode::kLine},        {"list", Mode::kList},
    {"markdown", Mode::kMarkdown}, {"quote", Mode::kQuote},
    {"table", Mode::kTable},       {"tabs", Mode::kTabs},
    {"tcl", Mode::kTcl},           {"trash", Mode::kTrash},
};

}  // namespace

std::span<const ModeName> ModeTable() { return kModes; }

std::optional<Mode> ModeByName(std::string_view name) {
  for (const auto& m : kModes) {
    if (name == m.name) return m.mode;
  }
  return std::nullopt;
}

const char* ModeReportedName(Mode mode) {
  if (mode == Mode::kTabs) return "list";
  // The first row holding the mode wins, so kColumn gives "column" and not "columns", which stands
  // after it.
  for (const auto& m : kModes) {
    if (m.mode == mode) return m.name;
  }
  return "";
}

std::string ModeNameList() {
  std::string names;
  for (const auto& m : kModes) {
    std::string_view name = m.name;
    // Second spellings are skipped so that each mode is listed once; another alias in kModes would
    // have to be skipped here too.
    if (name == "columns" || name == "lines") continue;
    names += name;
    names += ' ';
  }
  return names;
}

void Settings::SetModeFromOption(Mode m) {
  mode = m;
  if (m == Mode::kCsv) column_separator = ",";
  if (m == Mode::kTabs) column_separator = "\t";
}

void Settings::SetMode(Mode m) {
  mode = m;
  switch (m) {
    case Mode::kList:
      column_separator = "|";
      row_separator = "\n";
      break;
    case Mode::kCsv:
      column_separator = ",";
      row_separator = "\r\n";
      break;
    case Mode::kTabs:
      column_separator = "\t";
      break;
    case Mode::kQuote:
      column_separator = ",";
      row_separator = "\n";
      break;
    case Mode::kTcl:
      column_separator = " ";
      row_separator = "\n";
      break;
    case Mode::kLine:
      row_separator = "\n";
      break;
    case Mode::kColumn:
      row_separator = "\n";
      // Columns are named unless -header or -noheader said otherwise.
      if (!headers_from_option) headers = true;
      break;
    case Mode::kAscii:
      column_separator = "\x1F";
      row_separator = "\x1E";
      break;
    // Modes without a case keep both separators: box chosen after csv still holds "," and "\r\n".
    default:
      break;
  }
}

}  // namespace shell
