/*
 * Decodes and encodes UTF-8, and builds quoting, space trimming and slash-separated path handling
 * on top. Quote and TrimSpace walk their input through DecodeRune, which reports malformed input
 * as a one-byte replacement character so that a caller can step on and resume. The path functions
 * work on bytes alone, with Dir and Join preparing a string and leaving its normalising to
 * CleanPath.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace brintel::text {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols and
// the ASCII space, by the Unicode tables Go uses. Everything else (controls,
// other spaces, format characters, private use, surrogates and unassigned
// code points) is quoted as an escape.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kPrintable[] = {
#include "base/printable_ranges.inc"
  };
  // The binary search needs the ranges in ascending order without overlap. A character in a gap
  // finds the next range up, whose `lo` is greater, and so is not printable.
  const Range* end = std::end(kPrintable);
  // The first range that ends at or after r.
  const Range* it = std::lower_bound(std::begin(kPrintable), end, r,
                                     [](const Range& range, char32_t v) { return range.hi < v; });
  return it != end && it->lo <= r;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes the last character of `s` the way DecodeRune reads it forwards: the
// shortest valid encoding ending at the last byte, else that byte alone.
Rune DecodeLastRune(std::string_view s) {
  std::size_t end = s.size();
  // `s` must not be empty, or this would wrap around.
  std::size_t start = end - 1;
  // Backs up over at most three continuation bytes, as the longest encoding has four bytes.
  while (start > 0 && end - start < 4 && IsContinuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  Rune r = DecodeRune(s.substr(start));
  // The decoded character must end exactly at the end of `s`. For 'a' followed by a stray 0x80,
  // `start` reaches the 'a', whose size of 1 falls short, so the last byte counts as invalid.
  if (start + r.size != end) return Rune{kReplacementChar, 1};
  return r;
}

}  // namespace

// `s` must not be empty, since the first byte is read unchecked. That byte gives the length and
// the top bits, and each later byte adds six more: E2 80 A8 goes from 0x2 to 0x80 to 0x2028.
Rune DecodeRune(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return Rune{b0, 1};
  constexpr Rune kInvalid{kReplacementChar, 1};
  // The second byte's range depends on the first; it excludes overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t size;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kInvalid;
  }
  // The length test comes first, which keeps `p[1]` and the loop below within `s`.
  if (n < size || p[1] < lo || p[1] > hi) return kInvalid;
  for (std::size_t i = 1; i < size; ++i) {
    if (!IsContinuation(p[i])) return kInvalid;
    value = (value << 6) | (p[i] & 0x3F);
  }
  return Rune{value, size};
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values above U+10FFFF have no valid encoding, so the replacement character is
  // written instead.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Returns 0 when there is no short escape, which callers test for before choosing another form. \a
// and \v are left out because JSON lacks them; Quote adds them itself.
char EscapeLetter(char32_t c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  auto hex = [&out](uint32_t v, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      out.push_back(kLowerHex[(v >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s.substr(i));
    if (r.Invalid()) {
      out += "\\x";
      // Uses the source byte rather than the decoded value, so 0xFF shows as \xff and is not lost
      // as a replacement character.
      hex(static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t c = r.value;
    const char letter = c == '\a' ? 'a' : c == '\v' ? 'v' : EscapeLetter(c);
    if (letter) {
      out.push_back('\\');
      out.push_back(letter);
    } else if (IsPrint(c)) {
      out.append(s.substr(i, r.size));
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      hex(c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      hex(c, 4);
    } else {
      out += "\\U";
      hex(c, 8);
    }
    i += r.size;
  }
  out.push_back('"');
  return out;
}

// Returns a view into the caller's bytes, so it is valid only as long as they are. Malformed bytes
// stop the trimming at either end.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (r.Invalid() || !IsSpace(r.value)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    const Rune r = DecodeLastRune(s);
    if (r.Invalid() || !IsSpace(r.value)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

// Builds the result one element at a time, using `out` as a stack that ".." pops. For "a/b/../c",
// `out` grows to "a/b", drops back to "a" and ends as "a/c".
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  // `dotdot` marks where ".." can no longer back up: after the root or after
  // leading ".." elements of a relative path.
  std::size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      // Slashes are skipped here and written only ahead of an element, so repeated and trailing
      // ones disappear.
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // Nothing left to remove means a rooted path drops the "..", making "/.." into "/", while a
      // relative one keeps it.
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        if (out.size() > dotdot) out.pop_back();  // the slash before the removed element
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // Protects the ".." just written, so "../.." stays whole instead of cancelling itself.
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

// The slash is kept in the part passed on, so "/x" gives "/" and not "."; "a/b" gives "a", and a
// path without a slash gives ".".
std::string Dir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? std::string_view()
                                                   : path.substr(0, slash + 1));
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(e);
  }
  // Returned early because CleanPath would turn an empty string into ".".
  if (joined.empty()) return "";
  return CleanPath(joined);
}

// Trailing slashes are dropped before the last element is taken, so "a/b/" gives "b".
std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // The path was nothing but slashes.
  if (path.empty()) return "/";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

}  // namespace brintel::text
