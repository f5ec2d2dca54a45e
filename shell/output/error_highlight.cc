/*
 * Paints error messages piece by piece for a terminal. A typed message goes through
 * HighlightedError, which puts the type on its own line and passes the rest to
 * HighlightedErrorText. That function splits the text at its "LINE N:" part: AddQuoted handles the
 * prose before it, and AddLinePart the SQL and the caret line.
 */
#include "output/error_highlight.h"

#include <cctype>
#include <optional>

#include "text/sql_tokens.h"

namespace shell {
namespace {

constexpr std::string_view kTypeEnd = " Error: ";
constexpr std::string_view kErrorWord = "Error:";

// The cast matters: std::isdigit is undefined for negative char values, which bytes outside ASCII
// can be.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the "LINE N:" part starts: at the start of a line, "LINE ", digits
// and a colon.
size_t LinePartStart(std::string_view text) {
  for (size_t at = text.find("LINE "); at != std::string_view::npos;
       at = text.find("LINE ", at + 1)) {
    // Only the start of the text or of a line counts, so the same word inside a sentence is passed
    // over and the search goes on.
    if (at > 0 && text[at - 1] != '\n') continue;
    size_t k = at + 5;
    size_t digits = k;
    while (k < text.size() && IsDigit(text[k])) k++;
    if (k > digits && k < text.size() && text[k] == ':') return at;
  }
  return std::string_view::npos;
}

// Skipping empty pieces avoids colour codes with nothing between them.
void Add(std::string& out, const Highlight& h, HighlightElement e, std::string_view text) {
  if (!text.empty()) out += h.Paint(e, text);
}

// Words between a pair of equal quotes on one line are suggestions; a
// quote that does not close on its line ends the search.
void AddQuoted(std::string& out, const Highlight& h, std::string_view text) {
  size_t run = 0, search = 0;
  while (true) {
    size_t open = text.find_first_of("'\"", search);
    if (open == std::string_view::npos) break;
    // Finds the same quote or a line break, whichever comes first, so an apostrophe inside double
    // quotes does not close them.
    size_t close = text.find_first_of(std::string{text[open], '\n'}, open + 1);
    if (close == std::string_view::npos || text[close] == '\n') break;
    Add(out, h, HighlightElement::kError, text.substr(run, open + 1 - run));
    Add(out, h, HighlightElement::kErrorSuggestion, text.substr(open + 1, close - open - 1));
    // The closing quote joins the next plain piece, while the search resumes after it so that it
    // cannot open a new pair. For Table "t" missing, the pieces are Table ", then t, then "
    // missing.
    run = close;
    search = close + 1;
  }
  Add(out, h, HighlightElement::kError, text.substr(run));
}

// "LINE N: SQL" and the caret line under it: keywords and the token the
// caret points at stressed.
void AddLinePart(std::string& out, const Highlight& h, std::string_view text) {
  size_t colon = text.find(':');
  Add(out, h, HighlightElement::kErrorEmphasis, text.substr(0, colon + 1));
  size_t line_end = std::min(text.find('\n', colon), text.size());
  std::string_view sql = text.substr(colon + 1, line_end - colon - 1);
  std::optional<size_t> pointed;
  if (line_end < text.size()) {
    std::string_view caret = text.substr(line_end + 1);
    size_t at = caret.find_first_not_of(' ');
    if (at != std::string_view::npos && caret[at] == '^' && at > colon) pointed = at - colon - 1;
  }
  std::vector<SqlToken> tokens = TokenizeSql(sql);
  Add(out, h, HighlightElement::kError,
      sql.substr(0, tokens.empty() ? sql.size() : tokens[0].start));
  for (size_t i = 0; i < tokens.size(); i++) {
    size_t start = tokens[i].start;
    // A token's piece runs up to the next token, so the blanks between them are printed and a
    // caret on them stresses the token before.
    size_t end = i + 1 < tokens.size() ? tokens[i + 1].start : sql.size();
    bool stressed = tokens[i].keyword || (pointed && *pointed >= start && *pointed < end);
    Add(out, h, stressed ? HighlightElement::kErrorEmphasis : HighlightElement::kError,
        sql.substr(start, end - start));
  }
  Add(out, h, HighlightElement::kError, text.substr(line_end));
}

}  // namespace

// Requires a capital first and only letters and spaces before " Error: ", which rejects messages
// that merely mention an error later on.
bool HasErrorType(std::string_view message) {
  size_t end = message.find(kTypeEnd);
  if (end == std::string_view::npos || end == 0) return false;
  if (!std::isupper(static_cast<unsigned char>(message[0]))) return false;
  for (char c : message.substr(0, end)) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ') return false;
  }
  return true;
}

// Call only when HasErrorType is true, because the position found is used unchecked. For "Catalog
// Error: Table", end is 7: the first 14 characters form the heading, and the rest starts at 15,
// past the blank.
std::string HighlightedError(const Highlight& highlight, std::string_view message) {
  size_t end = message.find(kTypeEnd);
  std::string out =
      highlight.Paint(HighlightElement::kErrorEmphasis,
                      std::string(message.substr(0, end + 1 + kErrorWord.size())) + "\n");
  return out + HighlightedErrorText(highlight, message.substr(end + kTypeEnd.size()));
}

std::string HighlightedErrorText(const Highlight& highlight, std::string_view text) {
  std::string out;
  size_t from = 0;
  size_t word = text.find(kErrorWord);
  if (word != std::string_view::npos) {
    from = word + kErrorWord.size();
    Add(out, highlight, HighlightElement::kErrorEmphasis, text.substr(0, from));
  }
  size_t line = LinePartStart(text);
  if (line == std::string_view::npos) {
    AddQuoted(out, highlight, text.substr(from));
    return out;
  }
  if (from < line) AddQuoted(out, highlight, text.substr(from, line - from));
  AddLinePart(out, highlight, text.substr(line));
  return out;
}

}  // namespace shell
