// Text helpers with the exact behaviour of their Go counterparts, which our
// messages and paths follow: strconv.Quote, strings.TrimSpace and
// path/filepath's Clean, Dir, Join and Base.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace brintel::text {

// Double-quoted with backslash escapes (\" \\ \a \b \f \n \r \t \v, \xNN for
// other control bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for other
// non-printable characters); printable characters stay as they are.
std::string Quote(std::string_view s);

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
