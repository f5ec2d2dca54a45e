#include "text/sql_tokens.h"

#include <cctype>
#include <string>

#include "text/sql_keywords.h"

namespace shell {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordPart(char c) {
  return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsOperatorChar(char c) {
  return std::string_view("+-*/<>=~!@#%^&|`?").find(c) != std::string_view::npos;
}

// The end of the quoted text opening at `i` (its closing quote doubled to
// escape it), or npos when it never closes.
size_t QuotedEnd(std::string_view sql, size_t i) {
  char quote = sql[i];
  for (size_t k = i + 1; k < sql.size(); k++) {
    if (sql[k] != quote) continue;
    if (k + 1 < sql.size() && sql[k + 1] == quote) {
      k++;
      continue;
    }
    return k + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<SqlToken> TokenizeSql(std::string_view sql) {
  std::vector<SqlToken> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (IsSpace(c)) {
      i++;
      continue;
    }
    if (sql.substr(i, 2) == "--") {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end;
      continue;
    }
    if (sql.substr(i, 2) == "/*") {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      continue;
    }
    size_t start = i;
    bool keyword = false;
    if (c == '\'' || c == '"') {
      i = QuotedEnd(sql, i);
      // An open quote ends the tokens, as it does the engine's.
      if (i == std::string_view::npos) return tokens;
    } else if (IsWordStart(c)) {
      while (i < sql.size() && IsWordPart(sql[i])) i++;
      keyword = IsSqlKeyword(sql.substr(start, i - start));
    } else if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
      // A point followed by another is the ".." after an integer.
      auto fraction = [&] { return sql[i] == '.' && (i + 1 >= sql.size() || sql[i + 1] != '.'); };
      while (i < sql.size() && (IsDigit(sql[i]) || sql[i] == '_')) i++;
      if (i < sql.size() && fraction()) {
        i++;
        while (i < sql.size() && (IsDigit(sql[i]) || sql[i] == '_')) i++;
      }
      if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
        size_t k = i + 1;
        if (k < sql.size() && (sql[k] == '+' || sql[k] == '-')) k++;
        if (k < sql.size() && IsDigit(sql[k])) {
          i = k;
          while (i < sql.size() && IsDigit(sql[i])) i++;
        }
      }
    } else if (sql.substr(i, 2) == "::" || sql.substr(i, 2) == "..") {
      // The engine's tokenizer counts ".." among its keywords.
      keyword = c == '.';
      i += 2;
    } else if (IsOperatorChar(c)) {
      while (i < sql.size() && IsOperatorChar(sql[i])) i++;
    } else if (c == '$') {
      // Dollar quotes and parameters end the tokens, as they do the engine's.
      return tokens;
    } else {
      i++;
    }
    tokens.push_back({start, keyword});
  }
  return tokens;
}

}  // namespace shell
