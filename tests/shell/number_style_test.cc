// Number display in duckbox: digit groups, the decimal mark, and large
// numbers in words, over the engine's spellings of numbers.
#include "render/number_style.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// Checks two functions that turn a number's text into display text: StyledNumber, which groups
// digits and swaps the decimal mark, and NumberInWords, which gives a rounded phrase or no value.
// Both take text and a NumberStyle, so no database is needed.
struct StyleCase {
  const char* text;
  const char* thousands;
  const char* decimal;
  const char* styled;
};

TEST(NumberStyle, GroupsDigitsAndReplacesTheDecimalPoint) {
  const StyleCase cases[] = {
      {"1234567", ",", ".", "1,234,567"},
      {"-1234567.891", ",", ".", "-1234567.891"},  // negative: no groups, as the engine's
      {"1234567.891", ",", ".", "1,234,567.891"},
      {"123", ",", ".", "123"},
      {"1000", " ", ",", "1 000"},
      {"-100000.5", ".", ",", "-100000,5"},  // but the decimal mark
      {"0.0001", ",", ",", "0,0001"},
      {"1.5e+20", ",", ",", "1,5e+20"},
      {"12345e-05", "'", ".", "12'345e-05"},
      {"-inf", ",", ",", "-inf"},
      {"nan", ",", ",", "nan"},
      {"170141183460469231731687303715884105727", "’", ".",
       "170’141’183’460’469’231’731’687’303’715’884’105’727"},
  };
  // Words are switched off to test grouping and the mark alone. Only digits before the point or
  // exponent are grouped: 12345e-05 becomes 12'345e-05.
  for (const auto& c : cases) {
    NumberStyle style{c.thousands, c.decimal, LargeNumbers::kOff};
    EXPECT_EQ(StyledNumber(c.text, style), c.styled) << c.text;
  }
}

TEST(NumberStyle, LargeNumbersInWords) {
  // Empty words mean no value. Rounding to two decimals decides the edges: 994999 is 0.99 million
  // and gets none, 995000 rounds up to 1.00, and 999994999 moves on to 1.00 billion.
  const std::pair<const char*, const char*> cases[] = {
      {"994999", ""},
      {"995000", "1.00 million"},
      {"-999999.99", "-1.00 million"},
      {"1000000", "1.00 million"},
      {"1004999", "1.00 million"},
      {"1005000", "1.01 million"},
      {"-1005000", "-1.01 million"},
      {"1234567.50", "1.23 million"},
      {"999994999", "1.00 billion"},
      {"9999999999999999999", "10.00 quintillion"},
      {"18446744073709551615", ""},
      {"1e+16", ""},
      {"inf", ""},
      {"nan", ""},
  };
  NumberStyle style;
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(NumberInWords(text, style).value_or(""), words) << text;
  }
  // The words use the style's decimal mark too.
  style.decimal_sep = ",";
  EXPECT_EQ(NumberInWords("2500000000", style).value_or(""), "2,50 billion");
}

}  // namespace
}  // namespace shell
