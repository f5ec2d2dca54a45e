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
      {"a\xE0\xA4\x83"
       "b",
       2},                              // a spacing mark (Devanagari visarga) joins its letter
      {"\xE0\xA4\x83", 0},              // and alone takes no cell
      {"\xE0\xB8\x81\xE0\xB8\xB3", 1},  // Thai sara am is a spacing mark too
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", 1},  // consonant, virama, consonant: one conjunct
      {"\xD8\x80"
       "b",
       0},  // a prepended mark takes what follows into its cluster
      {"a\xE2\x80\xA8"
       "b",
       2},                                          // line separator: no cell, no break
      {"a\xE3\x80\xAA", 1},                         // a wide-block combining mark adds nothing
      {"\xE1\x85\xA0", 1},                          // a lone Hangul vowel is one cell
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 2},  // and joins a leading consonant
      {"\xF0\xAA\x9B\xA0", 1},                      // unassigned in a wide block: narrow
      {"\xE2\xBF\xBC", 2},         // Unicode 15.1 ideographic description character
      {"\x1b[31;1mab\x1b[0m", 2},  // a control sequence up to its final byte adds nothing
      {"\x1b[1!ab", 1},            // ... which is any of @ to ~
      {"\x1b[12", 0},              // ... or the end
      {"\x1b(Bab", 3},             // any other escape takes one byte after it
      {"\xF0\x9F\x91\x8D\x1b[0m\xE2\x80\x8D\xF0\x9F\x91\x8D", 4},  // and ends the cluster
  };
  for (const auto& c : cases) EXPECT_EQ(shell::DisplayWidth(c.text), c.width) << c.text;
}

// Box columns are as wide as their widest cell in terminal cells; Hindi
// conjuncts and vowel signs and escape sequences are printed as they are
// but counted as the clusters and cells they draw.
TEST(DisplayWidth, PadsBoxColumns) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({"-box", "-c",
                           "SELECT '🚀' AS r UNION ALL SELECT 'ab中' UNION ALL SELECT 'हिन्दी' "
                           "UNION ALL SELECT chr(27) || '[1mab' || chr(27) || '[0m'"},
                          "", dir);
  EXPECT_EQ(got.out,
            "┌──────┐\n│  r   │\n├──────┤\n│ 🚀   │\n│ ab中 │\n│ हिन्दी   │\n"
            "│ \x1b[1mab\x1b[0m   │\n└──────┘\n");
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
