/*
 * Runs a small state machine over SQL text to find the semicolons outside quotes and comments.
 * AddLine appends to text_ and scans just the new part, with state_ and dollar_tag_ carried over
 * from earlier lines. SplitStatements scans a whole text at once and uses a second splitter to
 * test whether each piece holds anything.
 */
#include "text/statement_splitter.h"

#include <cctype>

namespace shell {

void StatementSplitter::Clear() {
  text_.clear();
  state_ = State::kCode;
  dollar_tag_.clear();
  significant_ = false;
  ends_with_semicolon_ = false;
}

void StatementSplitter::AddLine(std::string_view line) {
  // Taken before the joining '\n' is added, so the scan covers that and the new line but no old
  // text.
  size_t start = text_.size();
  if (text_.empty()) {
    size_t first = line.find_first_not_of(" \t\r\n\f\v");
    line.remove_prefix(first == std::string_view::npos ? line.size() : first);
  } else {
    text_ += '\n';
  }
  text_ += line;
  Scan(start, [](size_t) {});
  // A line comment ends with its line.
  if (state_ == State::kLineComment) state_ = State::kCode;
}

template <typename OnSemicolon>
void StatementSplitter::Scan(size_t start, OnSemicolon on_semicolon) {
  std::string_view t = text_;
  for (size_t i = start; i < t.size(); i++) {
    char c = t[i];
    char next = i + 1 < t.size() ? t[i + 1] : '\0';
    switch (state_) {
      case State::kLineComment:
        if (c == '\n') state_ = State::kCode;
        break;
      case State::kBlockComment:
        if (c == '*' && next == '/') {
          state_ = State::kCode;
          i++;
        }
        break;
      case State::kSingleQuote:
        if (c == '\'') state_ = State::kCode;  // '' reopens at once
        break;
      case State::kDoubleQuote:
        if (c == '"') state_ = State::kCode;
        break;
      case State::kDollarQuote:
        // The whole tag must match: $a$ is not closed by $$.
        if (c == '$' && t.substr(i, dollar_tag_.size()) == dollar_tag_) {
          i += dollar_tag_.size() - 1;
          state_ = State::kCode;
        }
        break;
      case State::kCode:
        if (std::isspace(static_cast<unsigned char>(c))) break;
        if (c == '-' && next == '-') {
          state_ = State::kLineComment;
          i++;
          break;
        }
        if (c == '/' && next == '*') {
          state_ = State::kBlockComment;
          i++;
          break;
        }
        significant_ = true;
        // Each later significant character overwrites this, while white space and comments leave
        // it: "select 1; -- x" still ends with a semicolon.
        ends_with_semicolon_ = c == ';';
        if (c == ';') on_semicolon(i);
        if (c == '\'') {
          state_ = State::kSingleQuote;
        } else if (c == '"') {
          state_ = State::kDoubleQuote;
        } else if (c == '$') {
          // $tag$ opens a dollar quote; $1 (a parameter) does not.
          size_t end = i + 1;
          while (end < t.size() &&
                 (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) {
            end++;
          }
          // The first test accepts the empty tag of $$; the second refuses $1$.
          bool tag_ok = end == i + 1 || !std::isdigit(static_cast<unsigned char>(t[i + 1]));
          if (end < t.size() && t[end] == '$' && tag_ok) {
            dollar_tag_ = std::string(t.substr(i, end - i + 1));
            state_ = State::kDollarQuote;
            // Moves to the tag's last '$', so the opening tag is not read as its own end.
            i = end;
          }
        }
        break;
    }
  }
}

std::vector<std::string_view> SplitStatements(std::string_view sql) {
  StatementSplitter splitter;
  // Set directly, since AddLine would strip leading white space and the offsets would no longer
  // fit `sql`.
  splitter.text_ = sql;
  std::vector<std::string_view> pieces;
  size_t begin = 0;
  auto add = [&](size_t end, size_t body_end) {
    StatementSplitter piece;
    // The body leaves out the ';', which would count as significant: ";;" gives no pieces.
    piece.AddLine(sql.substr(begin, body_end - begin));
    if (!piece.Blank()) pieces.push_back(sql.substr(begin, end - begin));
    begin = end;
  };
  splitter.Scan(0, [&](size_t semicolon) { add(semicolon + 1, semicolon); });
  // The rest after the last ';' is empty when the text ends with one, and is then dropped.
  add(sql.size(), sql.size());
  return pieces;
}

}  // namespace shell
