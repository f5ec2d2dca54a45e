// Text helpers with the exact behaviour of their Go counterparts, which our
// messages and paths follow: strconv.Quote, strings.TrimSpace and
// path/filepath's Clean, Dir, Join and Base.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brintel::text {

// The replacement character that stands for bytes that are not valid UTF-8.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character decoded from the front of a UTF-8 text. As in Go's
// utf8.DecodeRune, a byte that does not start a complete, shortest-form
// encoding of a scalar value decodes as kReplacementChar with size 1, so each
// such byte is replaced on its own.
struct Rune {
  char32_t value;
  std::size_t size;
  bool Invalid() const { return size == 1 && value == kReplacementChar; }
};
// `s` must not be empty.
Rune DecodeRune(std::string_view s);
// Appends the UTF-8 encoding of `r`; values that are not Unicode scalar
// values (surrogates, above U+10FFFF) are written as kReplacementChar.
void AppendRune(std::string& out, char32_t r);

// Double-quoted with backslash escapes (\" \\ \a \b \f \n \r \t \v, \xNN for
// other control bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for other
// non-printable characters); printable characters stay as they are.
std::string Quote(std::string_view s);

// The one-letter backslash escapes that JSON strings and Go's quoting share:
// the letter for \" \\ \b \f \n \r \t (the quote and backslash stand for
// themselves), 0 for any other character.
char EscapeLetter(char32_t c);

// Removes leading and trailing characters with the Unicode White_Space
// property; bytes that are not valid UTF-8 are never trimmed.
std::string_view TrimSpace(std::string_view s);

// Lexical path cleaning: repeated slashes collapsed, "." dropped, ".."
// resolved against the element before it, trailing slash removed except for
// "/"; an empty result is ".".
std::string CleanPath(std::string_view path);
// Everything up to the last slash, cleaned ("." when there is no slash).
std::string Dir(std::string_view path);
// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elems);
// The last element, trailing slashes ignored; "." for "", "/" for slashes only.
std::string Base(std::string_view path);

}  // namespace brintel::text
