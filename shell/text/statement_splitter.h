// StatementSplitter: gathers script lines until they hold complete SQL
// statements, i.e. until the last significant character is a ';' outside
// quotes, dollar quotes and comments. Lines are joined by '\n' and the first
// one loses its leading white space, so the text is what an error quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

class StatementSplitter {
 public:
  // Adds one line (without its line break).
  void AddLine(std::string_view line);
  // True when nothing but white space and closed comments has been added
  // (a block comment still open is not blank: it may hold statements' ';').
  bool Blank() const { return !significant_ && state_ != State::kBlockComment; }
  // True when the text ends a statement with ';'.
  bool Complete() const { return state_ == State::kCode && ends_with_semicolon_; }
  const std::string& text() const { return text_; }
  void Clear();

 private:
  // Follows quotes and comments over text_[start..]; `on_semicolon` gets the
  // offset of each ';' that ends a statement.
  template <typename OnSemicolon>
  void Scan(size_t start, OnSemicolon on_semicolon);
  friend std::vector<std::string_view> SplitStatements(std::string_view sql);

  enum class State { kCode, kSingleQuote, kDoubleQuote, kDollarQuote, kLineComment, kBlockComment };

  std::string text_;
  State state_ = State::kCode;
  std::string dollar_tag_;
  bool significant_ = false;
  bool ends_with_semicolon_ = false;
};

// The statements of `sql`, each from just after the previous ';' up to and
// including its own ';' (the last one may lack it); pieces holding only white
// space and comments are left out.
std::vector<std::string_view> SplitStatements(std::string_view sql);

}  // namespace shell
