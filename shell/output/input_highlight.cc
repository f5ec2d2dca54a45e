#include "output/input_highlight.h"

#include <algorithm>
#include <cctype>

#include "text/sql_tokens.h"

namespace shell {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the comment in `gap` (the text after a token's own characters)
// starts, or npos.
size_t CommentStart(std::string_view gap) {
  size_t line = gap.find("--"), block = gap.find("/*");
  return std::min(line, block);
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Where a quoted token's closing quote ends, or npos while it is open.
size_t QuoteEnd(std::string_view piece) {
  for (size_t k = 1; k < piece.size(); k++) {
    if (piece[k] != piece[0]) continue;
    if (k + 1 < piece.size() && piece[k + 1] == piece[0]) {
      k++;
      continue;
    }
    return k + 1;
  }
  return std::string_view::npos;
}

// The end of a token's own characters within `piece` (the token and what
// follows it up to the next one).
size_t CoreEnd(std::string_view piece) {
  if (piece.empty()) return 0;
  if (IsQuote(piece[0])) return std::min(QuoteEnd(piece), piece.size());
  size_t end = piece.find_first_of(" \t\r\n");
  return end == std::string_view::npos ? piece.size() : end;
}

void AddPainted(std::string& out, const Highlight& h, HighlightElement e, std::string_view text) {
  if (text.empty()) return;
  out += e == HighlightElement::kNone ? std::string(text) : h.Paint(e, text);
}

// A token and what follows it: the token (with the white space after it) in
// its colour, a comment after it in the comment's.
// A string or name whose quote is not closed yet is no token: it is the
// rest of the text, painted as an error as DuckDB's shell does until the
// quote is typed.
void AddPiece(std::string& out, const Highlight& h, HighlightElement e, std::string_view piece,
              size_t core) {
  std::string_view gap = piece.substr(core);
  size_t comment = CommentStart(gap);
  size_t open = gap.substr(0, comment).find_first_of("'\"");
  if (open != std::string_view::npos) {
    AddPainted(out, h, e, piece.substr(0, core + open));
    return AddPainted(out, h, HighlightElement::kError, piece.substr(core + open));
  }
  if (comment == std::string_view::npos) return AddPainted(out, h, e, piece);
  AddPainted(out, h, e, piece.substr(0, core + comment));
  AddPainted(out, h, HighlightElement::kComment, piece.substr(core + comment));
}

}  // namespace

std::string PaintInput(const Highlight& highlight, std::string_view text) {
  if (!highlight.enabled) return std::string(text);
  std::string out;
  std::string_view sql = text;
  // A dot-command's name is painted as a keyword, its arguments as SQL.
  if (!text.empty() && text[0] == '.') {
    size_t end = text.find_first_of(" \t\n");
    end = end == std::string_view::npos ? text.size() : text.find_first_not_of(" \t", end);
    end = end == std::string_view::npos ? text.size() : end;
    AddPainted(out, highlight, HighlightElement::kKeyword, text.substr(0, end));
    sql = text.substr(end);
  }
  std::vector<SqlToken> tokens = TokenizeSql(sql);
  size_t first = tokens.empty() ? sql.size() : tokens[0].start;
  AddPiece(out, highlight, HighlightElement::kNone, sql.substr(0, first), 0);
  for (size_t i = 0; i < tokens.size(); i++) {
    size_t start = tokens[i].start;
    size_t end = i + 1 < tokens.size() ? tokens[i + 1].start : sql.size();
    std::string_view piece = sql.substr(start, end - start);
    HighlightElement element = HighlightElement::kNone;
    if (tokens[i].keyword) {
      element = HighlightElement::kKeyword;
    } else if (IsDigit(piece[0]) || (piece[0] == '.' && piece.size() > 1 && IsDigit(piece[1]))) {
      element = HighlightElement::kNumericConstant;
    } else if (piece[0] == '\'') {
      element = HighlightElement::kStringConstant;
    }
    AddPiece(out, highlight, element, piece, CoreEnd(piece));
  }
  return out;
}

}  // namespace shell
