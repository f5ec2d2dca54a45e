/*
 * Checks that byte sizes written as text parse to exact counts, with unusable text giving no
 * value, and that counts format back in binary units.
 */
#include "base/byte_size.h"

#include <gtest/gtest.h>

namespace brintel::bytesize {
namespace {

TEST(ByteSize, ParsesSizesAsDuckdbWritesThem) {
  // At most one space may precede the unit, and amounts under one byte are refused. 9000000TiB is
  // about 9.9e18, above the signed 64-bit maximum although a uint64_t could hold it.
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"4GiB", 4ull << 30},     {"500MB", 500'000'000},
      {"1.5 GiB", 3ull << 29},  {"100 bytes", 100},
      {"64kib", 64 << 10},      {"2TB", 2'000'000'000'000},
      {"1024", 1024},           {"7B", 7},
      {"0.5KiB", 512},          {"", std::nullopt},
      {"GiB", std::nullopt},    {"4 GiB ", std::nullopt},
      {"4  GiB", std::nullopt}, {"-1GiB", std::nullopt},
      {"4XB", std::nullopt},    {"0", std::nullopt},
      {"0.1B", std::nullopt},   {"9000000TiB", std::nullopt},
      {"1e3MB", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.bytes) << c.text;
}

TEST(ByteSize, FormatsWithOneDecimalRoundedDown) {
  EXPECT_EQ(Format(0), "0 bytes");
  EXPECT_EQ(Format(1023), "1023 bytes");
  EXPECT_EQ(Format(1024), "1.0 KiB");
  EXPECT_EQ(Format(64ull << 20), "64.0 MiB");
  // One byte short of 19.5 GiB, so rounding to nearest would print 19.5.
  EXPECT_EQ(Format((19ull << 30) + (1ull << 29) - 1), "19.4 GiB");
  EXPECT_EQ(Format(3ull << 40), "3.0 TiB");
}

}  // namespace
}  // namespace brintel::bytesize
