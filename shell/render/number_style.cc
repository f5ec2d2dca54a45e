#include "render/number_style.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace shell {

std::string StyledNumber(std::string_view text, const NumberStyle& style) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
  // inf, nan; a DECIMAL with no integer digits starts at its point (`.5`).
  if (end == start && (end == text.size() || text[end] != '.')) return std::string(text);
  std::string out(text.substr(0, start));
  for (size_t i = start; i < end; i++) {
    if (i > start && (end - i) % 3 == 0) out += style.thousand_sep;
    out += text[i];
  }
  if (end < text.size() && text[end] == '.') {
    out += style.decimal_sep;
    end++;
  }
  out += text.substr(end);
  return out;
}

std::optional<std::string> NumberInWords(std::string_view text, const NumberStyle& style) {
  static constexpr const char* kUnits[] = {
      "million",    "billion",   "trillion",  "quadrillion", "quintillion", "sextillion",
      "septillion", "octillion", "nonillion", "decillion",   "undecillion",
  };
  std::string digits(text);
  char* end = nullptr;
  long double value = std::strtold(digits.c_str(), &end);
  if (end == digits.c_str() || *end || !std::isfinite(value)) return std::nullopt;
  long double magnitude = std::fabs(value);
  if (magnitude < 1e6L) return std::nullopt;
  long double unit = 1e6L;
  size_t index = 0;
  while (index + 1 < std::size(kUnits) && magnitude >= unit * 1000) {
    unit *= 1000;
    index++;
  }
  long double scaled = magnitude / unit;
  // 999.999 million rounds to 1000.00: that is a billion.
  if (std::round(scaled * 100) >= 100000 && index + 1 < std::size(kUnits)) {
    scaled /= 1000;
    index++;
  }
  if (scaled >= 1000) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%.2Lf", value < 0 ? "-" : "", scaled);
  std::string out = buf;
  out.replace(out.find('.'), 1, style.decimal_sep);
  return out + " " + kUnits[index];
}

}  // namespace shell
