// Settings: how results are printed, changed by options and dot-commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class Mode {
  kBox,
  kTable,
  kMarkdown,
  kCsv,
  kJson,
  kJsonLines,
  kLine,
  kList,
  kTabs,
  kHtml,
  kAscii
};

struct Settings {
  Mode mode = Mode::kBox;
  std::string column_separator = "|";
  std::string row_separator = "\n";
  bool headers = true;
  // Unset: NULL in the aligned and line modes, empty in the delimited ones.
  std::optional<std::string> null_value;

  // Switches mode and takes that mode's separators.
  void SetMode(Mode m);
  std::string_view NullText() const;
};

// The mode named `name` ("box", "csv", "jsonlines", ...), if any.
std::optional<Mode> ModeByName(std::string_view name);
// Every mode name, for help texts.
const char* ModeNames();

}  // namespace shell
