// StatementSplitter: gathers script lines until they hold complete SQL
// statements, i.e. until the last significant character is a ';' outside
// quotes, dollar quotes and comments.
#pragma once

#include <string>
#include <string_view>

namespace shell {

class StatementSplitter {
 public:
  // Adds one line (without its line break).
  void AddLine(std::string_view line);
  // True when nothing but white space and comments has been added.
  bool Blank() const { return !significant_; }
  // True when the text ends a statement with ';'.
  bool Complete() const { return state_ == State::kCode && ends_with_semicolon_; }
  const std::string& text() const { return text_; }
  void Clear();

 private:
  enum class State { kCode, kSingleQuote, kDoubleQuote, kDollarQuote, kLineComment, kBlockComment };

  std::string text_;
  State state_ = State::kCode;
  std::string dollar_tag_;
  bool significant_ = false;
  bool ends_with_semicolon_ = false;
};

}  // namespace shell
