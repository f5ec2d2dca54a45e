/*
 * Translates mode names and derives separators and NULL text from the current mode.
 */
#include "settings.h"

namespace shell {
namespace {

struct ModeName {
  const char* name;
  Mode mode;
};

constexpr ModeName kModes[] = {
    {"box", Mode::kBox},   {"table", Mode::kTable}, {"markdown", Mode::kMarkdown},
    {"csv", Mode::kCsv},   {"json", Mode::kJson},   {"jsonlines", Mode::kJsonLines},
    {"line", Mode::kLine}, {"list", Mode::kList},   {"tabs", Mode::kTabs},
    {"html", Mode::kHtml}, {"ascii", Mode::kAscii},
};

}  // namespace

// Overwrites both separators, so custom ones must be set after the mode.
void Settings::SetMode(Mode m) {
  mode = m;
  // Reset first, so leaving ascii mode does not keep its row separator.
  row_separator = "\n";
  switch (m) {
    case Mode::kCsv:
      column_separator = ",";
      break;
    case Mode::kTabs:
      column_separator = "\t";
      break;
    case Mode::kAscii:
      column_separator = "\x1F";
      row_separator = "\x1E";
      break;
    default:
      column_separator = "|";
      break;
  }
}

std::string_view Settings::NullText() const {
  // A set value wins even when empty; the returned view points into it and lasts only until it
  // changes.
  if (null_value) return *null_value;
  switch (mode) {
    case Mode::kBox:
    case Mode::kTable:
    case Mode::kMarkdown:
    case Mode::kLine:
    case Mode::kHtml:
      return "NULL";
    default:
      return "";
  }
}

// The match is exact and case-sensitive.
std::optional<Mode> ModeByName(std::string_view name) {
  for (const auto& m : kModes) {
    if (name == m.name) return m.mode;
  }
  return std::nullopt;
}

// Written by hand, so a mode added to kModes must be added here too.
const char* ModeNames() {
  return "box, table, markdown, csv, json, jsonlines, line, list, tabs, html, ascii";
}

}  // namespace shell
