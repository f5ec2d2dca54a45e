/*
 * Adds up terminal columns by decoding UTF-8 one code point at a time and looking each up in two
 * range tables, with a shortcut that counts every ASCII byte as one column.
 */
#include "text_width.h"

namespace shell {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x200B, 0x200F}, {0xFE00, 0xFE0F}};
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};

// Both bounds are inclusive, and the linear scan needs no sorted table.
bool In(const Range* begin, const Range* end, char32_t c) {
  for (const Range* r = begin; r != end; r++) {
    if (c >= r->first && c <= r->last) return true;
  }
  return false;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      width++;
      i++;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask keeps the lead byte's payload bits: for three bytes it is 0x0F, so E4 B8 AD decodes
    // to 0x4E2D, which is in kWide and takes two columns.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len && i + k < text.size(); k++) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += len;
    if (In(std::begin(kZeroWidth), std::end(kZeroWidth), cp)) continue;
    width += In(std::begin(kWide), std::end(kWide), cp) ? 2 : 1;
  }
  return width;
}

}  // namespace shell
