/*
 * Maps output elements to terminal styles and wraps text in the matching escape codes. The
 * constructor fills in the default styles, SetMode swaps part of them for a dark, light or mixed
 * background, and Paint reads the result. Names and elements are tied together by position in one
 * table, which serves both lookup and listing.
 */
#include "output/highlight.h"

#include <cctype>
#include <utility>
#include <vector>

namespace shell {
namespace {

// Entry i names the HighlightElement with value i, so the order must follow the enum exactly.
constexpr const char* kElementNames[] = {
    "error",
    "keyword",
    "numeric_constant",
    "string_constant",
    "line_indicator",
    "database_name",
    "schema_name",
    "table_name",
    "column_name",
    "column_type",
    "numeric_value",
    "string_value",
    "temporal_value",
    "null_value",
    "footer",
    "layout",
    "startup_text",
    "startup_version",
    "continuation",
    "continuation_selected",
    "bracket",
    "comment",
    "suggestion_catalog_name",
    "suggestion_schema_name",
    "suggestion_table_name",
    "suggestion_column_name",
    "suggestion_file_name",
    "suggestion_directory_name",
    "suggestion_function_name",
    "suggestion_setting_name",
    "table_layout",
    "view_layout",
    "primary_key_column",
    "prompt",
    "error_emphasis",
    "error_suggestion",
    "log_trace",
    "log_debug",
    "log_info",
    "log_warning",
    "none",
};
// Catches a missing or extra name at compile time, but not two names in the wrong order. It relies
// on kNone being the last element.
static_assert(std::size(kElementNames) == static_cast<size_t>(HighlightElement::kNone) + 1);

// These are parameters of the ANSI colour sequence, kept as text because Paint places them between
// "\x1b[" and "m".
constexpr char kGrey[] = "90";
constexpr char kRed[] = "31";
constexpr char kGreen[] = "32";
constexpr char kYellow[] = "33";
constexpr char kBlue[] = "34";

}  // namespace

// Matches the whole name without regard to case, so "Table_Name" finds table_name; an unknown name
// gives nullopt.
std::optional<HighlightElement> HighlightElementByName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < std::size(kElementNames); i++) {
    if (lower == kElementNames[i]) return static_cast<HighlightElement>(i);
  }
  return std::nullopt;
}

std::string HighlightElementNames() {
  std::string names;
  for (const char* name : kElementNames) {
    // Adds the separator before every name but the first, so none trails at the end.
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// Elements not listed here keep whatever HighlightStyle starts with.
Highlight::Highlight() {
  style(HighlightElement::kError) = {kRed, Intensity::kStandard};
  style(HighlightElement::kErrorEmphasis) = {kRed, Intensity::kBold};
  style(HighlightElement::kErrorSuggestion) = {kRed, Intensity::kBold};
  style(HighlightElement::kStringConstant) = {kYellow, Intensity::kStandard};
  style(HighlightElement::kColumnType) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kNullValue) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kLayout) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kFooter) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kLogTrace) = {kBlue, Intensity::kBold};
  style(HighlightElement::kLogDebug) = {kBlue, Intensity::kBold};
  style(HighlightElement::kLogInfo) = {kGreen, Intensity::kBold};
  style(HighlightElement::kLogWarning) = {kGrey, Intensity::kStandard};
  // "38;5;N" picks colour N of the 256-colour palette; it fits the same slot as the two-digit
  // codes.
  style(HighlightElement::kDatabaseName) = {"38;5;172", Intensity::kStandard};
  style(HighlightElement::kSchemaName) = {"38;5;39", Intensity::kStandard};
  // An empty colour leaves the terminal's own text colour in place and changes only the weight.
  style(HighlightElement::kTableName) = {"", Intensity::kBold};
  style(HighlightElement::kTableLayout) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kPrimaryKeyColumn) = {"", Intensity::kUnderline};
  style(HighlightElement::kComment) = {kGrey, Intensity::kStandard};
  // The terminal session's own elements: the prompt, the start-up text and
  // the statement as it is typed.
  style(HighlightElement::kPrompt) = {"38;5;208", Intensity::kBold};
  style(HighlightElement::kStartupText) = {kGrey, Intensity::kStandard};
  style(HighlightElement::kKeyword) = {kGreen, Intensity::kStandard};
  style(HighlightElement::kNumericConstant) = {kYellow, Intensity::kStandard};
}

// Any name other than dark or light takes the mixed branch of each choice below. The styles are
// first gathered in a list, so the check for the user's own choices is made in one place at the
// end.
void Highlight::SetMode(std::string_view name) {
  mode = std::string(name);
  bool dark = name == "dark", light = name == "light";
  std::vector<std::pair<HighlightElement, HighlightStyle>> palette = {
      {HighlightElement::kStringConstant,
       {dark    ? "38;5;220"
        : light ? "38;5;58"
                : kYellow,
        Intensity::kStandard}},
      {HighlightElement::kDatabaseName, {light ? "38;5;166" : "38;5;172", Intensity::kStandard}},
      {HighlightElement::kSchemaName, {light ? "38;5;25" : "38;5;39", Intensity::kStandard}},
      {HighlightElement::kPrompt, {light ? "38;5;166" : "38;5;208", Intensity::kBold}},
  };
  // Mixed keeps the errors' and the typed statement's colours as they are.
  if (dark || light) {
    palette.push_back(
        {HighlightElement::kKeyword, {dark ? "38;5;33" : "38;5;27", Intensity::kBold}});
    palette.push_back({HighlightElement::kNumericConstant,
                       {dark ? "38;5;212" : "38;5;90", Intensity::kStandard}});
    // One colour serves all three error elements; emphasis and suggestions differ from the plain
    // text by being bold.
    std::string error = dark ? "38;5;203" : "38;5;124";
    palette.push_back({HighlightElement::kError, {error, Intensity::kStandard}});
    palette.push_back({HighlightElement::kErrorEmphasis, {error, Intensity::kBold}});
    palette.push_back({HighlightElement::kErrorSuggestion, {error, Intensity::kBold}});
  }
  for (const auto& [element, colour] : palette) {
    // An element marked in chosen keeps its style, so changing the mode does not undo it.
    if (!chosen[static_cast<int>(element)]) style(element) = colour;
  }
}

std::string Highlight::Paint(HighlightElement e, std::string_view text) const {
  const HighlightStyle& s = style(e);
  // Unstyled text is returned without codes, which also means without the reset at the end.
  if (!enabled || (s.color.empty() && s.intensity == Intensity::kStandard))
    return std::string(text);
  std::string out;
  if (s.intensity == Intensity::kBold) out += "\x1b[1m";
  if (s.intensity == Intensity::kUnderline) out += "\x1b[4m";
  // Weight and colour are separate sequences: bold red text becomes "\x1b[1m\x1b[31m", the text,
  // then the reset.
  if (!s.color.empty()) out += "\x1b[" + s.color + "m";
  out += text;
  // The reset clears every attribute, not just those set here. Painted pieces must therefore be
  // joined side by side; text painted inside other painted text would end the outer style early.
  out += "\x1b[00m";
  return out;
}

}  // namespace shell
