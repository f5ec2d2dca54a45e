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
constexpr char32_t kEmojiPresentation = 0xFE0F;

bool IsSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t widest = 0;
  size_t width = 0;
  // What the previous code point was, for the sequences that join to it.
  char32_t last = 0;
  size_t last_width = 0;
  bool joined = false;     // the previous code point was a zero-width joiner
  bool open_flag = false;  // one regional indicator waits for its pair
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = Next(text, i);
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
      last = 0;
      continue;
    }
    if (c == '\t') {
      width = (width / 8 + 1) * 8;
      last = 0;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
    bool after_joiner = joined;
    joined = c == kZeroWidthJoiner;
    if (joined) continue;
    if (after_joiner && last_width == 2) {
      last = c;  // drawn inside the emoji it joins
      continue;
    }
    if (c < 0x7F) {  // printable ASCII: one cell, in none of the tables
      open_flag = false;
      last = c;
      last_width = 1;
      width++;
      continue;
    }
    if (c == kEmojiPresentation) {
      if (last_width == 1 && In(kEmojiTextDefault, last)) {
        width++;
        last_width = 2;
      }
      continue;
    }
    if (IsSkinTone(c) && last_width == 2) continue;
    if (IsRegionalIndicator(c)) {
      open_flag = !open_flag;
      if (open_flag) width += 2;
      last = c;
      last_width = 2;
      continue;
    }
    open_flag = false;
    if (In(kZeroWidth, c)) continue;
    last = c;
    last_width = In(kWide, c) ? 2 : 1;
    width += last_width;
  }
  return std::max(widest, width);
}

}  // namespace shell
