#include "render/cell_lines.h"

#include <algorithm>

#include "text/text_width.h"

namespace shell {
namespace {

constexpr std::string_view kEllipsis = "…";

bool StartsCodePoint(std::string_view text, size_t i) {
  return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

size_t NextBoundary(std::string_view text, size_t i) {
  while (!StartsCodePoint(text, i)) i++;
  return i;
}

// Bytes of the longest prefix of `text` that takes at most `room` cells.
// It ends at a code point, and takes the marks, joined emoji parts and the
// second half of a flag that add no width along with what they belong to.
size_t FittingPrefix(std::string_view text, size_t room) {
  auto fits = [&](size_t end) { return DisplayWidth(text.substr(0, end)) <= room; };
  // A prefix's width only grows with its length, and for most text the cut
  // lies about `room` bytes in: a window that doubles from there until its
  // end no longer fits keeps a cell of megabytes from being measured over
  // and over. Then the longest fitting prefix is searched within it.
  size_t lo = 0;  // a prefix that fits
  size_t span = room + 1;
  size_t hi = NextBoundary(text, std::min(text.size(), span));
  while (hi < text.size() && fits(hi)) {
    lo = hi;
    span *= 2;
    hi = NextBoundary(text, std::min(text.size(), lo + span));
  }
  std::vector<size_t> cuts;  // code point boundaries in (lo, hi]
  for (size_t i = lo + 1; i <= hi; i++) {
    if (StartsCodePoint(text, i)) cuts.push_back(i);
  }
  size_t fit = 0;  // cuts[0 .. fit) fit
  size_t top = cuts.size();
  while (fit < top) {
    size_t mid = (fit + top) / 2;
    if (fits(cuts[mid])) {
      fit = mid + 1;
    } else {
      top = mid;
    }
  }
  return fit == 0 ? lo : cuts[fit - 1];
}

}  // namespace

std::string EscapedCell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20) {
      out += ch;
      continue;
    }
    switch (b) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default:
        out += "\\" + std::to_string(b);
        break;
    }
  }
  return out;
}

std::string Truncated(std::string_view text, size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  std::string out(text.substr(0, FittingPrefix(text, width - 1)));  // a cell for the ellipsis
  return out += kEllipsis;
}

std::vector<std::string> Wrapped(std::string_view text, size_t width, size_t max_lines) {
  std::vector<std::string> lines;
  while (lines.size() + 1 < max_lines) {
    size_t n = FittingPrefix(text, width);
    if (n == text.size()) break;
    if (n == 0) n = NextBoundary(text, 1);  // a character wider than the column
    lines.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  lines.push_back(Truncated(text, width));
  return lines;
}

}  // namespace shell
