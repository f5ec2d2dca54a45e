// Display widths as a terminal draws them, and the keyword list the
// identifier quoting relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "text/sql_keywords.h"
#include "text/text_width.h"

namespace shell_test {
namespace {

TEST(DisplayWidth, CountsTerminalCells) {
  struct {
    const char* text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"é", 1},                   // precomposed
      {"e\xCC\x81", 1},           // e + combining acute
      {"中文", 4},                // wide East Asian
      {"ｱ", 1},                   // halfwidth katakana
      {"🚀", 2},                   // emoji presentation
      {"✅", 2},                   // wide by East Asian width
      {"🪿", 2},                // Unicode 15
      {"👍🏽", 2},            // skin-tone modifier
      {"👨‍👩‍👧", 2},  // zero-width-joiner sequence
      {"❤️", 1},              // a variation selector adds nothing
      {"a🏽", 1},               // a skin tone joins what it follows
      {"❤", 1},                   // the same without it
      {"🇩🇪", 1},                  // a flag: two regional indicators, one cluster
      {"🇩🇪🇫", 2},                 // and a third starts the next
      {"a\tb", 9},                // tab to the next multiple of eight
      {"abcdefgh\t", 16},
      {"ab\ncdef\ng", 1},  // the last line
      {"abc\r\nd", 4},     // CR LF is one cluster, not a line break
      {"a\x01"
       "b",
       2},  // control characters take no cell
      {"\xFF"
       "a",
       2},  // a malformed byte is one cell
  };
  for (const auto& c : cases) EXPECT_EQ(shell::DisplayWidth(c.text), c.width) << c.text;
}

// Box columns are as wide as their widest cell in terminal cells.
TEST(DisplayWidth, PadsBoxColumns) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({"-box", "-c", "SELECT '🚀' AS r UNION ALL SELECT 'ab中'"}, "", dir);
  EXPECT_EQ(got.out, "┌──────┐\n│  r   │\n├──────┤\n│ 🚀   │\n│ ab中 │\n└──────┘\n");
}

// The compiled keyword list is the engine's.
TEST(SqlKeywords, MatchTheEngine) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(
      {"-list", "-noheader", "-c", "SELECT keyword_name FROM duckdb_keywords() ORDER BY 1"}, "",
      dir);
  ASSERT_EQ(got.exit_code, 0) << got.err;
  std::string ours;
  for (auto k : shell::SqlKeywords()) ours += std::string(k) + "\n";
  EXPECT_EQ(ours, got.out);
  EXPECT_TRUE(shell::IsSqlKeyword("Table"));
  EXPECT_FALSE(shell::IsPlainIdentifier("map"));
  EXPECT_TRUE(shell::IsPlainIdentifier("_x1"));
  EXPECT_FALSE(shell::IsPlainIdentifier("1x"));
}

}  // namespace
}  // namespace shell_test
