/*
 * Appends the text of integers, decimals and doubles to a string the caller passes in. A floating
 * value is first split into its shortest digits and a power of ten, then laid out in fixed or
 * scientific notation; the VARCHAR and JSON forms share those steps and differ in their
 * thresholds, exponent spelling and treatment of NaN and infinity. Wide integers are written from
 * their unsigned magnitude, and decimals reuse that digit string with a point put into it.
 */
#include "values/number_text.h"

#include <cmath>
#include <cstring>

namespace shell {
namespace {

// Shortest round-trip decimal digits of a finite value and the power of ten
// of the first digit: 1234.5 -> "12345", 3. Zero gives "0", 0.
struct Digits {
  // Not null-terminated: `count` says how much is filled. A double needs at most 17 digits.
  char digits[32];
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

template <typename T>
Digits ShortestDigits(T value) {
  Digits d;
  char buf[64];
  // Scientific form has one digit before the point, so its exponent is already the power of ten of
  // the first digit.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    p++;
  }
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    p++;
  }
  // Scientific output always has an exponent part.
  int exponent = 0;
  // `from_chars` accepts a minus but no plus, so a plus is stepped over. 1234.5 prints as
  // `1.2345e+03`, of which `03` is parsed.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
  d.exponent = exponent;
  return d;
}

// d.ddd followed by `e`, an optional sign and the exponent.
void AppendScientific(std::string& out, const Digits& d, bool plus_sign, int min_exp_digits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'e';
  int e = d.exponent;
  if (e < 0) {
    out += '-';
    e = -e;
  } else if (plus_sign) {
    out += '+';
  }
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, e);
  // Pads short exponents: with a minimum of 2, 5 becomes `05` while 300 stays as it is.
  for (int i = static_cast<int>(res.ptr - buf); i < min_exp_digits; i++) out += '0';
  out.append(buf, res.ptr);
}

// Plain notation with at least one fraction digit: 42.0, 0.0001.
void AppendFixed(std::string& out, const Digits& d) {
  if (d.negative) out += '-';
  if (d.exponent < 0) {
    out += "0.";
    // 0.0001 has exponent -4: three zeros after the point, then `1`.
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out.append(d.digits, d.count);
    return;
  }
  // Digits before the point. 1200 is "12" with exponent 3, so `whole` is 4 and two zeros are added
  // before `.0`.
  int whole = d.exponent + 1;
  if (d.count <= whole) {
    out.append(d.digits, d.count);
    out.append(static_cast<size_t>(whole - d.count), '0');
    out += ".0";
    return;
  }
  out.append(d.digits, whole);
  out += '.';
  out.append(d.digits + whole, d.count - whole);
}

template <typename T>
void AppendFloatingText(std::string& out, T value) {
  // NaN and infinity must leave before ShortestDigits, which relies on an exponent part. A NaN's
  // sign needs `signbit`, as comparing it with 0 is false.
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  Digits d = ShortestDigits(value);
  if (d.exponent < -4 || d.exponent >= 16) {
    AppendScientific(out, d, true, 2);
  } else {
    AppendFixed(out, d);
  }
}

}  // namespace

void AppendInt128(std::string& out, Int128 value) {
  bool negative = value < 0;
  // Work on the magnitude as unsigned so the minimum value has no overflow.
  if (negative) out += '-';
  AppendUInt128(out, negative ? UInt128{0} - static_cast<UInt128>(value) : value);
}

void AppendUInt128(std::string& out, UInt128 value) {
  // Values that fit 64 bits take the shorter way; the loop below handles up to 39 digits, filling
  // the buffer from its end.
  if (value <= UINT64_MAX) return AppendInteger(out, static_cast<uint64_t>(value));
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, end);
}

void AppendDecimal(std::string& out, Int128 value, uint8_t width, uint8_t scale) {
  if (scale == 0) return AppendInt128(out, value);
  std::string digits;
  bool negative = value < 0;
  AppendUInt128(digits, negative ? UInt128{0} - static_cast<UInt128>(value) : value);
  // DECIMAL(4,2) holding 5 is padded to "005" and gives `0.05`; DECIMAL(2,2) is padded to "05" and
  // gives `.05`.
  size_t whole = width > scale ? 1 : 0;
  if (digits.size() < scale + whole) digits.insert(0, scale + whole - digits.size(), '0');
  if (negative) out += '-';
  out.append(digits, 0, digits.size() - scale);
  out += '.';
  out.append(digits, digits.size() - scale, scale);
}

void AppendDecimalJson(std::string& out, Int128 value, uint8_t scale) {
  // Any width above the scale keeps the integer digit.
  AppendDecimal(out, value, static_cast<uint8_t>(scale + 1), scale);
}

void AppendDecimalMemberJson(std::string& out, Int128 value, uint8_t width, uint8_t scale) {
  constexpr uint8_t kWidestAsDouble = 15;
  if (width > kWidestAsDouble) return AppendDecimalJson(out, value, scale);
  // Both operands are exact doubles (below 10^15), so the quotient is the
  // double nearest the decimal.
  double power = 1;
  for (uint8_t i = 0; i < scale; i++) power *= 10;
  // The cast to 64 bits loses nothing at 15 digits or fewer. 1250 with scale 2 is 1250 / 100,
  // written `12.5`.
  AppendDoubleJson(out, static_cast<double>(static_cast<int64_t>(value)) / power);
}

void AppendDoubleText(std::string& out, double value) { AppendFloatingText(out, value); }

void AppendDoubleJson(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "\"-Infinity\"" : "\"Infinity\"";
    return;
  }
  Digits d = ShortestDigits(value);
  // 1e20 is still written out in full; 1e21 becomes `1e21`, with no plus sign or padding.
  if (d.exponent < -6 || d.exponent >= 21) {
    AppendScientific(out, d, false, 1);
  } else {
    AppendFixed(out, d);
  }
}

}  // namespace shell
