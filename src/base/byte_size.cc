/*
 * Converts between byte counts and sizes written with a unit. Parse scans the digits itself, lets
 * strtod convert them, then looks up the rest of the text in kUnits and multiplies. Format divides
 * by 1024 and cuts to one decimal, so its text may parse back to a smaller count.
 */
#include "base/byte_size.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace brintel::bytesize {
namespace {

struct unit {
  std::string_view name;
  double factor;
};

constexpr std::array<unit, 11> kUnits = {{
    {"b", 1},
    {"bytes", 1},
    {"kb", 1e3},
    {"mb", 1e6},
    {"gb", 1e9},
    {"tb", 1e12},
    {"kib", 1024.0},
    {"mib", 1024.0 * 1024},
    {"gib", 1024.0 * 1024 * 1024},
    {"tib", 1024.0 * 1024 * 1024 * 1024},
    {"byte", 1},
}};

// Only `a` is folded, so `b` must already be in lower case, as the names in kUnits are.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<uint64_t> Parse(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0 || digits > 30) return std::nullopt;
  const double number = std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
  std::string_view rest = text.substr(i);
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  // Zero marks an unknown unit; a bare number starts at 1 and matches no name below.
  double factor = rest.empty() ? 1 : 0;
  for (const unit& u : kUnits) {
    if (equalFold(rest, u.name)) factor = u.factor;
  }
  if (factor == 0) return std::nullopt;
  // Fractions of a byte are dropped: "1.5 KiB" gives 1536, while "0.5" gives 0 and is refused.
  const double bytes = std::floor(number * factor);
  if (bytes < 1 || bytes >= 9223372036854775808.0) return std::nullopt;
  return static_cast<uint64_t>(bytes);
}

std::string Format(uint64_t bytes) {
  static constexpr std::array<std::string_view, 4> names = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  size_t u = 0;
  while (u + 1 < names.size() && value >= 1024) {
    value /= 1024;
    ++u;
  }
  char text[32];
  // Cutting first keeps %.1f from rounding up: 2047 bytes are about 1.999 KiB and print as "1.9
  // KiB".
  std::snprintf(text, sizeof text, "%.1f %s", std::floor(value * 10) / 10, names[u].data());
  return text;
}

}  // namespace brintel::bytesize
