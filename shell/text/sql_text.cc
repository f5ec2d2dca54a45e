/*
 * Quotes text for SQL by wrapping it in a quote character and doubling that character inside.
 */
#include "text/sql_text.h"

namespace shell {
namespace {

std::string Quote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace

std::string SqlLiteral(std::string_view text) { return Quote(text, '\''); }

std::string SqlQualifiedName(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    // For the last part `dot` is npos, and the huge length makes substr take the rest: a.b gives
    // "a"."b".
    out += Quote(name.substr(start, dot - start), '"');
    if (dot == std::string_view::npos) return out;
    out += '.';
    start = dot + 1;
  }
}

}  // namespace shell
