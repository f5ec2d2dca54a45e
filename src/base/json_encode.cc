// Writing JSON strings with the protocol's escaping (Go's encoding/json):
// the short escapes, \u00XX for other control bytes and < > &, \u2028 and
// \u2029, and \ufffd for each byte of invalid UTF-8.
#include <array>

#include "base/json.h"
#include "base/json_escape.h"
#include "base/text.h"

namespace brintel::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

using Bytes = const unsigned char*;

// ASCII bytes that a string literal we write holds as they are.
constexpr std::array<bool, 128> kWriteSafe = [] {
  // Value-initialised to false, so control bytes below 0x20 stay unsafe. The loop includes 0x7F,
  // which is therefore written unescaped.
  std::array<bool, 128> set{};
  for (int c = 0x20; c < 0x80; ++c) set[c] = true;
  set['"'] = set['\\'] = set['<'] = set['>'] = set['&'] = false;
  return set;
}();

bool IsLineOrParagraphSeparator(char32_t r) { return r == 0x2028 || r == 0x2029; }

}  // namespace

char* WriteUnicodeEscape(char* w, char32_t c) {
  *w++ = '\\';
  *w++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *w++ = kHex[(c >> shift) & 0xF];
  return w;
}

// Appends to whatever `out` already holds. Bytes needing no escape are not copied one by one: they
// collect between `run` and `p` until `flush` appends them in one go. Each escape must therefore
// flush first and then move `run` past the input it replaced, or bytes would be lost or repeated.
void AppendString(std::string& out, std::string_view s) {
  // Room for the quotes and unescaped text; escapes can still make the string grow.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto begin = reinterpret_cast<Bytes>(s.data());
  const Bytes end = begin + s.size();
  Bytes run = begin;  // start of the bytes not yet written
  auto flush = [&](Bytes p) { out.append(reinterpret_cast<const char*>(run), p - run); };
  auto escape = [&](char32_t c) {
    char buf[6];
    out.append(buf, WriteUnicodeEscape(buf, c));
  };
  for (Bytes p = begin; p != end;) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (kWriteSafe[c]) {
        ++p;
        continue;
      }
      flush(p);
      if (const char letter = text::EscapeLetter(c)) {
        out.push_back('\\');
        out.push_back(letter);
      } else {
        escape(c);
      }
      run = ++p;
      continue;
    }
    const text::Rune r =
        text::DecodeRune(std::string_view(reinterpret_cast<const char*>(p), end - p));
    if (r.Invalid()) {
      flush(p);
      escape(text::kReplacementChar);
      run = ++p;
    } else if (IsLineOrParagraphSeparator(r.value)) {
      flush(p);
      escape(r.value);
      run = p += r.size;
    } else {
      p += r.size;
    }
  }
  flush(end);
  out.push_back('"');
}

// Takes the same branches as AppendString without writing, so a change to the escaping in one must
// be made in the other. The 2 is for the quotes: the three bytes a, < and newline give 2 + 1 + 6 +
// 2 = 11.
size_t EncodedStringSize(std::string_view s) {
  size_t size = 2;
  const auto begin = reinterpret_cast<Bytes>(s.data());
  const Bytes end = begin + s.size();
  for (Bytes p = begin; p != end;) {
    const unsigned char c = *p;
    if (c < 0x80) {
      size += kWriteSafe[c] ? 1 : text::EscapeLetter(c) ? 2 : 6;
      ++p;
      continue;
    }
    const text::Rune r =
        text::DecodeRune(std::string_view(reinterpret_cast<const char*>(p), end - p));
    if (r.Invalid()) {
      size += 6;
      ++p;
    } else {
      size += IsLineOrParagraphSeparator(r.value) ? 6 : r.size;
      p += r.size;
    }
  }
  return size;
}

std::string EncodeString(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

}  // namespace brintel::json
