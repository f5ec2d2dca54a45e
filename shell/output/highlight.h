// Highlighting: the colour of each element the program may paint, and
// whether results and errors are painted. Off a terminal nothing is painted
// unless .highlight_results or .highlight_errors asked for it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

enum class HighlightElement {
  kError,
  kKeyword,
  kNumericConstant,
  kStringConstant,
  kLineIndicator,
  kDatabaseName,
  kSchemaName,
  kTableName,
  kColumnName,
  kColumnType,
  kNumericValue,
  kStringValue,
  kTemporalValue,
  kNullValue,
  kFooter,
  kLayout,
  kStartupText,
  kStartupVersion,
  kContinuation,
  kContinuationSelected,
  kBracket,
  kComment,
  kSuggestionCatalogName,
  kSuggestionSchemaName,
  kSuggestionTableName,
  kSuggestionColumnName,
  kSuggestionFileName,
  kSuggestionDirectoryName,
  kSuggestionFunctionName,
  kSuggestionSettingName,
  kTableLayout,
  kViewLayout,
  kPrimaryKeyColumn,
  kPrompt,
  kErrorEmphasis,
  kErrorSuggestion,
  kLogTrace,
  kLogDebug,
  kLogInfo,
  kLogWarning,
  kNone,
};

enum class Intensity { kStandard, kBold, kUnderline };

struct HighlightStyle {
  std::string color;  // parameters of the colour's ESC[…m; empty: none
  Intensity intensity = Intensity::kStandard;
};

// The element called `name` (.highlight_colors), and every name in order.
std::optional<HighlightElement> HighlightElementByName(std::string_view name);
std::string HighlightElementNames();

struct Highlight {
  Highlight();
  bool enabled = true;   // .highlight off turns every painting off
  bool results = false;  // .highlight_results
  bool errors = false;   // .highlight_errors
  // Set once .highlight, .highlight_results or .highlight_errors turned
  // highlighting on: the catalogue cards are painted from then on, as
  // DuckDB paints them even off a terminal.
  bool asked = false;
  // The colours to paint the cards with, or none.
  const Highlight* ForCards() const { return enabled && asked ? this : nullptr; }
  std::string mode = "mixed";
  HighlightStyle styles[static_cast<int>(HighlightElement::kNone) + 1];
  // Set by .highlight_colors: a mode's palette leaves the element alone.
  bool chosen[static_cast<int>(HighlightElement::kNone) + 1] = {};

  // .highlight_mode: each mode recolours the strings inside values and the
  // database and schema names, dark and light the errors too; a colour
  // chosen with .highlight_colors stays.
  void SetMode(std::string_view name);

  HighlightStyle& style(HighlightElement e) { return styles[static_cast<int>(e)]; }
  const HighlightStyle& style(HighlightElement e) const { return styles[static_cast<int>(e)]; }
  // `text` in element `e`'s colour: ESC[…m text ESC[00m (the intensity
  // first), or as it is when `e` has neither colour nor intensity or
  // highlighting is off.
  std::string Paint(HighlightElement e, std::string_view text) const;
};

}  // namespace shell
