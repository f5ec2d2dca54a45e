/*
 * Converts a duration text to nanoseconds, doing the sums on unsigned 64-bit magnitudes.
 * parseDuration strips the sign, then loops over number-and-unit pairs: leadingInt and
 * leadingFraction consume digits from the front of the same view, unitNanos gives the multiplier,
 * and the products add up in total. The sign is applied last.
 */
#include "app/duration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brintel::app {
namespace {

// 2^63, one more than int64_t's maximum: a magnitude this large is representable only when
// negative.
constexpr uint64_t kOverflow = uint64_t{1} << 63;

// Go's time-package quoting: bytes outside printable ASCII as \xNN.
std::string quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out + "\"";
}

std::optional<uint64_t> unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  // The escapes are UTF-8 for the micro sign (U+00B5) and the Greek mu (U+03BC).
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return 1000;
  if (unit == "ms") return 1000000;
  if (unit == "s") return 1000000000;
  if (unit == "m") return 60 * uint64_t{1000000000};
  if (unit == "h") return 3600 * uint64_t{1000000000};
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes [0-9]*; nothing when the value passes 2^63.
std::optional<uint64_t> leadingInt(std::string_view& s) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Tested before multiplying, so x * 10 + 9 stays far below 2^64 and cannot wrap before the
    // next test.
    if (x > kOverflow / 10) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kOverflow) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// Consumes [0-9]* after a period; digits past what fits are ignored.
uint64_t leadingFraction(std::string_view& s, double& scale) {
  uint64_t x = 0;
  scale = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Surplus digits are still walked over, so that s is left starting at the unit.
    if (overflow) continue;
    if (x > (kOverflow - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kOverflow) {
      overflow = true;
      continue;
    }
    x = y;
    // Grows once per kept digit: "25" returns 25 with scale 100.
    scale *= 10;
  }
  s.remove_prefix(i);
  return x;
}

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const auto invalid = [text] { return Error::New("time: invalid duration " + quote(text)); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
    const size_t before_int = s.size();
    std::optional<uint64_t> v = leadingInt(s);
    if (!v) return invalid();
    const bool pre = before_int != s.size();
    uint64_t fraction = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t before_fraction = s.size();
      fraction = leadingFraction(s, scale);
      post = before_fraction != s.size();
    }
    // ".5s" and "5.s" pass; a lone period has digits on neither side.
    if (!pre && !post) return invalid();

    // The unit runs to the next digit or period, so "1h 30m" yields the unit "h " with its space,
    // which is unknown.
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    if (i == 0) return Error::New("time: missing unit in duration " + quote(text));
    const std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    std::optional<uint64_t> unit = unitNanos(unit_text);
    if (!unit) {
      return Error::New("time: unknown unit " + quote(unit_text) + " in duration " + quote(text));
    }
    if (*v > kOverflow / *unit) return invalid();
    *v *= *unit;
    // For "1.5h", *v is 3.6e12, and fraction 5 with scale 10 adds 5 * 3.6e11 = 1.8e12, giving
    // 5.4e12 ns.
    if (fraction > 0) {
      *v += static_cast<uint64_t>(static_cast<double>(fraction) *
                                  (static_cast<double>(*unit) / scale));
      if (*v > kOverflow) return invalid();
    }
    total += *v;
    if (total > kOverflow) return invalid();
  }
  // Negating while unsigned lets a total of 2^63 become int64_t's minimum with no signed overflow.
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kOverflow - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace brintel::app
