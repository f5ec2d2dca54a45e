#include "text/text_width.h"

#include <algorithm>
#include <iterator>

namespace shell {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The C library's wcwidth() predates most emoji; these tables come from the
// Unicode data files instead.
#include "text/text_width_table.inc"

template <size_t N>
bool In(const Range (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(table) && c <= std::prev(it)->last;
}

// Decodes one code point at `i`; malformed bytes count as one narrow
// character each.
char32_t Next(std::string_view text, size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > text.size()) {
    i++;
    return c < 0x80 ? c : 0xFFFD;
  }
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      i++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool IsSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

size_t CodePointWidth(char32_t c) {
  if (c < 0x7F) return 1;  // printable ASCII, in none of the tables
  if (In(kZeroWidth, c)) return 0;
  if (IsRegionalIndicator(c)) return 1;  // narrow to the engine, though drawn as emoji
  return In(kWide, c) ? 2 : 1;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  // The grapheme cluster being read: its first code point gives it its
  // width, marks, modifiers, variation selectors and joined parts add none.
  char32_t base = 0;       // none open
  bool joiner = false;     // the last code point was a zero-width joiner
  bool open_pair = false;  // the cluster is one regional indicator so far
  bool after_cr = false;   // CR LF is one cluster, not a line break
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = Next(text, i);
    bool cr = after_cr;
    after_cr = c == '\r';
    if (c == '\n' || c == '\t' || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      if (c == '\n' && !cr) width = 0;
      if (c == '\t') width = (width / 8 + 1) * 8;
      base = 0;
      continue;
    }
    bool pictographic = base && (CodePointWidth(base) == 2 || In(kEmojiTextDefault, base));
    bool joins = base && (In(kZeroWidth, c) || IsSkinTone(c) || (joiner && pictographic) ||
                          (open_pair && IsRegionalIndicator(c)));
    joiner = c == kZeroWidthJoiner;
    if (joins) {
      open_pair = false;
      continue;
    }
    base = c;
    open_pair = IsRegionalIndicator(c);
    width += CodePointWidth(c);
  }
  return width;
}
}  // namespace shell
