#include "render/number_style.h"

#include <algorithm>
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
  // The engine groups the digits of positive numbers only.
  bool grouped = text[0] != '-';
  for (size_t i = start; i < end; i++) {
    if (grouped && i > start && (end - i) % 3 == 0) out += style.thousand_sep;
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
  static constexpr std::pair<size_t, const char*> kUnits[] = {
      {18, "quintillion"}, {15, "quadrillion"}, {12, "trillion"}, {9, "billion"}, {6, "million"},
  };
  // Plain decimal text only: no exponent, inf or nan; at most 19 integer
  // digits, so every count below fits 64 bits.
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 19 || !all_digits(whole) || !all_digits(fraction)) {
    return std::nullopt;
  }
  // The largest unit in which the number, rounded half away from zero to
  // hundredths, is at least 1.00: 995000 is "1.00 million".
  for (const auto& [power, name] : kUnits) {
    size_t cut = power - 2;  // digits below a hundredth of the unit
    if (whole.size() < cut) continue;
    std::string_view kept = whole.substr(0, whole.size() - cut);
    uint64_t hundredths = 0;
    for (char c : kept) hundredths = hundredths * 10 + static_cast<uint64_t>(c - '0');
    char next = cut > 0 ? whole[whole.size() - cut] : (fraction.empty() ? '0' : fraction[0]);
    if (next >= '5') hundredths++;
    if (hundredths < 100) continue;
    char cents[3];
    std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(hundredths % 100));
    return std::string(negative ? "-" : "") + std::to_string(hundredths / 100) + style.decimal_sep +
           cents + " " + name;
  }
  return std::nullopt;
}

}  // namespace shell
