// duckbox, the default mode: type row, alignment, escaping, the row limit
// with its dotted divider, the width limit and the footers.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

struct BoxCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class DuckboxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(DuckboxTest, PrintsExactly) {
  const BoxCase& c = GetParam();
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(c.args, "", dir);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.exit_code, 0);
}

std::string CaseName(const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; }

// Rows "│ n │" of a one-column integer box of width `w`, for n in [from, to).
std::string IntRows(int from, int to, size_t w) {
  std::string out;
  for (int i = from; i < to; i++) {
    std::string n = std::to_string(i);
    out += "│ " + std::string(w - n.size(), ' ') + n + " │\n";
  }
  return out;
}

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += text;
  return out;
}

std::string Dashes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += "─";
  return out;
}

const BoxCase kBoxes[] = {
    {"default_mode",
     {"-c", "SELECT 1 AS a, 'hello' AS b"},
     "┌───────┬─────────┐\n"
     "│   a   │    b    │\n"
     "│ int32 │ varchar │\n"
     "├───────┼─────────┤\n"
     "│     1 │ hello   │\n"
     "└───────┴─────────┘\n"},
    {"no_rows_widens_for_count",
     {"-c", "SELECT 42 AS empty_result WHERE false"},
     "┌──────────────┐\n│ empty_result │\n│    int32     │\n└──────────────┘\n     0 rows   \n"},
    {"no_rows_narrow",
     {"-c", "SELECT 1 AS x WHERE false"},
     "┌────────┐\n│   x    │\n│ int32  │\n└────────┘\n  0 rows\n"},
    {"null_and_control_bytes",
     {"-c", "SELECT NULL::INT AS n, 'a' || chr(10) || chr(27) || chr(1) || chr(9) AS \"x\ty\""},
     "┌───────┬───────────┐\n"
     "│   n   │   x\\ty    │\n"
     "│ int32 │  varchar  │\n"
     "├───────┼───────────┤\n"
     "│  NULL │ a\\n\\e\\1\\t │\n"
     "└───────┴───────────┘\n"},
    {"type_names",
     {"-c",
      "SELECT 1::TINYINT a, 1::UHUGEINT b, 1.5::DECIMAL(15,2) c, [1] l, {'a': 1, 'B c': 'x'} s, "
      "MAP {'k': 'v'} m, [1]::INTEGER[1] arr, 'a'::ENUM('a', 'it''s') e, '{}'::JSON j"},
     "┌──────┬─────────┬───────────────┬─────────┬──────────────────────────────────┬──────────────"
     "─────────┬────────────┬────────────────────┬──────┐\n"
     "│  a   │    b    │       c       │    l    │                s                 │           m  "
     "         │    arr     │         e          │  j   │\n"
     "│ int8 │ uint128 │ decimal(15,2) │ int32[] │ struct(a integer, \"b c\" varchar) │ "
     "map(varchar, varchar) │ integer[1] │ enum('a', 'it''s') │ json │\n"
     "├──────┼─────────┼───────────────┼─────────┼──────────────────────────────────┼──────────────"
     "─────────┼────────────┼────────────────────┼──────┤\n"
     "│    1 │       1 │          1.50 │ [1]     │ {'a': 1, 'B c': x}               │ {k=v}        "
     "         │ [1]        │ a                  │ {}   │\n"
     "└──────┴─────────┴───────────────┴─────────┴──────────────────────────────────┴──────────────"
     "─────────┴────────────┴────────────────────┴──────┘\n"},
    // Only the fixed-width numbers, DECIMAL and floating point align right.
    {"bignum_aligns_left",
     {"-c", "SELECT * FROM (VALUES (123::BIGNUM, 123::HUGEINT), (4::BIGNUM, 4::HUGEINT)) t(b, h)"},
     "┌────────┬────────┐\n"
     "│   b    │   h    │\n"
     "│ bignum │ int128 │\n"
     "├────────┼────────┤\n"
     "│ 123    │    123 │\n"
     "│ 4      │      4 │\n"
     "└────────┴────────┘\n"},
    // Up to three rows past the limit still print whole; a count that does
    // not fit the box is left out, as nothing is hidden.
    {"limit_plus_three",
     {"-c", "SELECT range AS i FROM range(43)"},
     "┌───────┐\n│   i   │\n│ int64 │\n├───────┤\n" + IntRows(0, 43, 5) + "└───────┘\n"},
    {"first_and_last_rows",
     {"-c", "SELECT * FROM range(100)"},
     "┌────────────┐\n│   range    │\n│   int64    │\n├────────────┤\n" + IntRows(0, 20, 10) +
         "│          · │\n│          · │\n│          · │\n" + IntRows(80, 100, 10) +
         "└────────────┘\n   100 rows \n  (40 shown) \n"},
    {"maxrows_and_columns_footer",
     {"-c", ".maxrows 4", "-c",
      "SELECT range AS i, 'row ' || range AS label, range * 1000 AS big FROM range(10)"},
     "┌───────┬─────────┬───────┐\n"
     "│   i   │  label  │  big  │\n"
     "│ int64 │ varchar │ int64 │\n"
     "├───────┼─────────┼───────┤\n"
     "│     0 │ row 0   │     0 │\n"
     "│     1 │ row 1   │  1000 │\n"
     "│     · │   ·     │    ·  │\n"
     "│     · │   ·     │    ·  │\n"
     "│     · │   ·     │    ·  │\n"
     "│     8 │ row 8   │  8000 │\n"
     "│     9 │ row 9   │  9000 │\n"
     "└───────┴─────────┴───────┘\n"
     "  10 rows       3 columns\n"
     "  (4 shown)               \n"},
    // An empty value beside the dots counts as wide as its column.
    {"dots_beside_empty_values",
     {"-c", ".maxrows 3", "-c",
      "SELECT CASE WHEN i IN (1, 44) THEN '' ELSE 'abcdefg' END AS s, "
      "CASE WHEN i = 1 THEN '' ELSE 'ab' END AS t FROM range(45) t(i)"},
     "┌─────────┬─────────┐\n"
     "│    s    │    t    │\n"
     "│ varchar │ varchar │\n"
     "├─────────┼─────────┤\n"
     "│ abcdefg │ ab      │\n"
     "│         │         │\n"
     "│    ·    │ ·       │\n"
     "│    ·    │ ·       │\n"
     "│    ·    │ ·       │\n"
     "│         │ ab      │\n"
     "└─────────┴─────────┘\n"
     "  45 rows (3 shown)\n"},
    {"ten_rows_count_both",
     {"-c", "SELECT range AS a_long_name, range AS another_long_one FROM range(10)"},
     "┌─────────────┬──────────────────┐\n"
     "│ a_long_name │ another_long_one │\n"
     "│    int64    │      int64       │\n"
     "├─────────────┼──────────────────┤\n" +
         [] {
           std::string rows;
           for (int i = 0; i < 10; i++) {
             rows += "│           " + std::to_string(i) + " │                " + std::to_string(i) +
                     " │\n";
           }
           return rows;
         }() +
         "└─────────────┴──────────────────┘\n"
         "  10 rows              2 columns\n"},
    // An odd limit shows the extra row at the top; with none below it there
    // are no dots.
    {"maxrows_one",
     {"-c", ".maxrows 1", "-c", "SELECT * FROM range(10)"},
     "┌───────────┐\n│   range   │\n│   int64   │\n├───────────┤\n│         0 │\n"
     "└───────────┘\n   10 rows \n  (1 shown) \n"},
    {"maxrows_unlimited",
     {"-c", ".maxrows -1", "-c", "SELECT range AS i FROM range(50)"},
     "┌───────┐\n│   i   │\n│ int64 │\n├───────┤\n" + IntRows(0, 50, 5) + "└───────┘\n"},
    {"maxwidth_truncates_and_hides_columns",
     {"-c", ".maxwidth 80", "-c",
      "SELECT 1 AS i, repeat('abc', 20) AS a1, repeat('abc', 20) AS a2, repeat('abc', 20) AS a3, "
      "repeat('abc', 20) AS a4, 'z' AS last"},
     "┌───────┬─────────────────────────────────┬───┬──────────────────────┬─────────┐\n"
     "│   i   │               a1                │ … │          a4          │  last   │\n"
     "│ int32 │             varchar             │ … │       varchar        │ varchar │\n"
     "├───────┼─────────────────────────────────┼───┼──────────────────────┼─────────┤\n"
     "│     1 │ abcabcabcabcabcabcabcabcabcabc… │ … │ abcabcabcabcabcabca… │ z       │\n"
     "└───────┴─────────────────────────────────┴───┴──────────────────────┴─────────┘\n"
     "  1 rows          use .last to show entire result          6 columns (4 shown)\n"},
    // A single row wraps a value too wide for its column over several
    // lines, never splitting what is drawn as one character: emoji joined
    // into one, a flag's two halves, a letter and its accent.
    {"maxwidth_wraps_between_characters",
     {"-c", ".maxwidth 80", "-c",
      "SELECT 'x' || repeat('👨‍👩‍👧', 20) AS f, repeat('🇳🇱', 25) AS g, "
      "repeat('e' || chr(769), 30) AS c"},
     "┌─────────────────────────┬──────────────────────────┬─────────────────────────┐\n"
     "│            f            │            g             │            c            │\n"
     "│         varchar         │         varchar          │         varchar         │\n"
     "├─────────────────────────┼──────────────────────────┼─────────────────────────┤\n" +
         [] {
           const std::string family = "👨\u200d👩\u200d👧", flag = "🇳🇱", e = "e\u0301";
           return "│ x" + Repeat(family, 11) + " │ " + Repeat(flag, 24) + " │ " + Repeat(e, 23) +
                  " │\n│ " + Repeat(family, 9) + "      │ " + flag + std::string(24, ' ') + "│ " +
                  Repeat(e, 7) + std::string(17, ' ') + "│\n";
         }() +
         "└─────────────────────────┴──────────────────────────┴─────────────────────────┘\n"},
    // Under a width limit nested values break along their structure, a
    // type wider than its column wraps like a name, and a list's comma that
    // finds no room after its bracket takes a line.
    {"maxwidth_breaks_nested_values",
     {"-c", ".maxwidth 80", "-c",
      "SELECT {'name': repeat('a', 30), 'tags': range(24), 'inner': {'x': NULL, 'y': 'b c'}} AS s, "
      "'[1, {\"k\": \"v\"}, [2, 3]]'::JSON AS j"},
     "┌────────────────────────────────────────────────────┬─────────────────────────┐\n"
     "│                         s                          │            j            │\n"
     "│ struct(\"name\" varchar, tags bigint[], \"inner\" stru │          json           │\n"
     "│             ct(x integer, y varchar))              │                         │\n"
     "├────────────────────────────────────────────────────┼─────────────────────────┤\n"
     "│ {                                                  │ [                       │\n"
     "│   'name': aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,          │  1,                     │\n"
     "│   'tags': [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   │  {\"k\": \"v\"},            │\n"
     "│    12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23] │  [2, 3]                 │\n"
     "│   ,                                                │ ]                       │\n"
     "│   'inner': {'x': null, 'y': b c}                   │                         │\n"
     "│ }                                                  │                         │\n"
     "└────────────────────────────────────────────────────┴─────────────────────────┘\n"},
    // A map member that would fill its line to the edge is broken: a
    // container keeps a cell after it even where no comma follows.
    {"maxwidth_breaks_member_filling_line",
     {"-c", ".maxwidth 80", "-c",
      "SELECT MAP{'kkk': {'a': {'b': 1}}} AS m, 'yyyyyyyyyyyyyyyyyyyyyyyy' AS m2, "
      "repeat('x', 100) AS s"},
     "┌─────────────────────────┬──────────────────────────┬─────────────────────────┐\n"
     "│            m            │            m2            │            s            │\n"
     "│ map(varchar, struct(a s │         varchar          │         varchar         │\n"
     "│   truct(b integer)))    │                          │                         │\n"
     "├─────────────────────────┼──────────────────────────┼─────────────────────────┤\n"
     "│ {                       │ yyyyyyyyyyyyyyyyyyyyyyyy │ xxxxxxxxxxxxxxxxxxxxxxx │\n"
     "│   kkk={                 │                          │ xxxxxxxxxxxxxxxxxxxxxxx │\n"
     "│     'a':  {'b':  1}     │                          │ xxxxxxxxxxxxxxxxxxxxxxx │\n"
     "│   }                     │                          │ xxxxxxxxxxxxxxxxxxxxxxx │\n"
     "│ }                       │                          │ xxxxxxxx                │\n"
     "└─────────────────────────┴──────────────────────────┴─────────────────────────┘\n"},
    // A map key that is a list breaks as a list does, its value after the
    // bracket; in a box the limit narrows, a value narrower than its column
    // is laid out too, and a list of containers is broken.
    {"maxwidth_breaks_map_keys_and_narrow_values",
     {"-c", ".maxwidth 80", "-c",
      "SELECT MAP {[1,2]: 'x', [3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
      "26,27,28,29,30]: 'y'} AS m, [{'a': 1}] AS l"},
     "┌────────────────────────────────────────────────────────┬─────────────────────┐\n"
     "│                           m                            │          l          │\n"
     "│                map(integer[], varchar)                 │ struct(a integer)[] │\n"
     "├────────────────────────────────────────────────────────┼─────────────────────┤\n"
     "│ {                                                      │ [{'a': 1            │\n"
     "│   [1, 2]=x,                                            │  }                  │\n"
     "│   [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,    │ ]                   │\n"
     "│    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, │                     │\n"
     "│    30]=y                                               │                     │\n"
     "│ }                                                      │                     │\n"
     "└────────────────────────────────────────────────────────┴─────────────────────┘\n"},
    // .maxrows' second word: only the first rows set the widths; a later
    // value wider than they allow is cut.
    {"maxrows_analyses_first_rows",
     {"-c", ".maxrows 100 3", "-c",
      "SELECT 'row ' || i AS s FROM range(4) t(i) UNION ALL SELECT 'a value wider than the first "
      "rows'"},
     "┌─────────┐\n│    s    │\n│ varchar │\n├─────────┤\n│ row 0   │\n│ row 1   │\n"
     "│ row 2   │\n│ row 3   │\n│ a valu… │\n└─────────┘\n"},
    // Separators apply to the numbers, not to text that holds digits; the
    // engine groups the digits of positive numbers only.
    {"thousand_separator",
     {"-c", ".thousand_sep ,", "-c",
      "SELECT 1234567 AS i, -1234567.891::DECIMAL(12,3) AS d, 1234.5::DOUBLE AS f, 'x1234' AS s"},
     "┌───────────┬───────────────┬─────────┬─────────┐\n"
     "│     i     │       d       │    f    │    s    │\n"
     "│   int32   │ decimal(12,3) │ double  │ varchar │\n"
     "├───────────┼───────────────┼─────────┼─────────┤\n"
     "│ 1,234,567 │  -1234567.891 │ 1,234.5 │ x1234   │\n"
     "└───────────┴───────────────┴─────────┴─────────┘\n"},
    {"space_and_decimal_comma",
     {"-c", ".thousand_sep space", "-c", ".dec ,", "-c",
      "SELECT 1234567 AS i, -1234567.891::DECIMAL(12,3) AS d, -0.5::DECIMAL(1,1) AS f"},
     "┌───────────┬───────────────┬──────────────┐\n"
     "│     i     │       d       │      f       │\n"
     "│   int32   │ decimal(12,3) │ decimal(1,1) │\n"
     "├───────────┼───────────────┼──────────────┤\n"
     "│ 1 234 567 │  -1234567,891 │          -,5 │\n"
     "└───────────┴───────────────┴──────────────┘\n"},
    {"separators_none_is_plain",
     {"-c", ".thousand_sep ,", "-c", ".decimal_sep ,", "-c", ".thousand_sep none", "-c",
      ".decimal_sep none", "-c", "SELECT 1234567.5 AS d"},
     "┌──────────────┐\n│      d       │\n│ decimal(8,1) │\n├──────────────┤\n"
     "│    1234567.5 │\n└──────────────┘\n"},
    {"large_numbers_all",
     {"-c", ".large_number_rendering all", "-c", ".decimal_sep ,", "-c",
      "SELECT 1234567 AS n UNION ALL SELECT 42"},
     "┌──────────────┐\n│      n       │\n│    int32     │\n├──────────────┤\n"
     "│ 1,23 million │\n│           42 │\n└──────────────┘\n"},
    // Under a single row of large numbers, the numbers in words, both lines
    // centred.
    {"large_numbers_footer",
     {"-c", ".large_number_rendering footer", "-c", "SELECT 1234567890 AS n, 2500000.5 AS d"},
     "┌────────────────┬────────────────┐\n"
     "│       n        │       d        │\n"
     "│     int32      │  decimal(8,1)  │\n"
     "├────────────────┼────────────────┤\n"
     "│   1234567890   │   2500000.5    │\n"
     "│ (1.23 billion) │ (2.50 million) │\n"
     "└────────────────┴────────────────┘\n"},
    // Any other value, or digit groups, and the row is printed as it is.
    {"large_numbers_footer_not_all_large",
     {"-c", ".large_number_rendering footer", "-c", "SELECT 1234567890 AS n, 12 AS small", "-c",
      ".thousand_sep ,", "-c", "SELECT 1234567890 AS n"},
     "┌────────────┬───────┐\n"
     "│     n      │ small │\n"
     "│   int32    │ int32 │\n"
     "├────────────┼───────┤\n"
     "│ 1234567890 │    12 │\n"
     "└────────────┴───────┘\n"
     "┌───────────────┐\n│       n       │\n│     int32     │\n├───────────────┤\n"
     "│ 1,234,567,890 │\n└───────────────┘\n"},
    // .columns: one line per column, one column per row, values right-aligned.
    {"columns_transposed",
     {"-c", ".columns", "-c", "SELECT 1 AS a, 'hello' AS b UNION ALL SELECT 22, NULL"},
     "┌────────┬─────────┬───────┬───────┐\n"
     "│ Column │  Type   │ Row 1 │ Row 2 │\n"
     "├────────┼─────────┼───────┼───────┤\n"
     "│ a      │ int32   │     1 │    22 │\n"
     "│ b      │ varchar │ hello │  NULL │\n"
     "└────────┴─────────┴───────┴───────┘\n"},
    // The row limit holds transposed: the row numbers jump over hidden rows.
    {"columns_with_hidden_rows",
     {"-c", ".col", "-c", ".maxrows 4", "-c",
      "SELECT range AS i, 'row ' || range AS label FROM range(10)"},
     "┌────────┬─────────┬───────┬───────┬───────┬────────┐\n"
     "│ Column │  Type   │ Row 1 │ Row 2 │ Row 9 │ Row 10 │\n"
     "├────────┼─────────┼───────┼───────┼───────┼────────┤\n"
     "│ i      │ int64   │     0 │     1 │     8 │      9 │\n"
     "│ label  │ varchar │ row 0 │ row 1 │ row 8 │  row 9 │\n"
     "└────────┴─────────┴───────┴───────┴───────┴────────┘\n"
     "  10 rows (4 shown)                       2 columns\n"},
    // No rows: only the names, as a header.
    {"columns_no_rows",
     {"-c", ".columns", "-c", "SELECT 1 AS x WHERE false"},
     "┌────────┐\n│   x    │\n└────────┘\n  0 rows\n"},
    {"rows_switches_back",
     {"-c", ".columns", "-c", ".rows", "-c", "SELECT 1 AS x"},
     "┌───────┐\n│   x   │\n│ int32 │\n├───────┤\n│     1 │\n└───────┘\n"},
};
INSTANTIATE_TEST_SUITE_P(Duckbox, DuckboxTest, ::testing::ValuesIn(kBoxes), CaseName);

// Without a width limit nothing is cut, however wide.
TEST(DuckboxWidth, UnlimitedWhenNotATerminal) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({"-c", "SELECT repeat('x', 300) AS wide"}, "", dir);
  EXPECT_NE(got.out.find("│ " + std::string(300, 'x') + " │\n"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("…"), std::string::npos);
  EXPECT_NE(got.out.find("┌" + Dashes(302) + "┐\n"), std::string::npos);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Each column's type row is the engine's name of its type, for every type
// of the engine's own fixture; only the fixed-width integers are renamed.
TEST(DuckboxTypes, NameEveryTypeAsTheEngine) {
  std::string dir = MakeTempDir();
  Outcome box = RunDuckdb({"-c", "FROM test_all_types()"}, "", dir);
  ASSERT_EQ(box.exit_code, 0) << box.err;
  // The third line: top rule, names, types.
  size_t names_line = box.out.find('\n') + 1;
  std::string type_row = box.out.substr(box.out.find('\n', names_line) + 1);
  type_row = type_row.substr(0, type_row.find('\n'));
  std::vector<std::string> shown;
  for (size_t at = 0; (at = type_row.find("│", at)) != std::string::npos;) {
    size_t end = type_row.find("│", at + 3);
    if (end == std::string::npos) break;
    std::string cell = type_row.substr(at + 3, end - at - 3);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    shown.push_back(cell);
    at = end;
  }
  Outcome names =
      RunDuckdb({"-list", "-noheader", "-c",
                 "SELECT lower(typeof(COLUMNS(*))) FROM (FROM test_all_types() LIMIT 1)"},
                "", dir);
  ASSERT_EQ(names.exit_code, 0) << names.err;
  std::vector<std::string> engine;
  std::string line = names.out.substr(0, names.out.find('\n'));
  for (size_t start = 0;;) {
    size_t bar = line.find('|', start);
    engine.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  const std::pair<const char*, const char*> renamed[] = {
      {"tinyint", "int8"},     {"smallint", "int16"},  {"integer", "int32"},
      {"bigint", "int64"},     {"hugeint", "int128"},  {"utinyint", "uint8"},
      {"usmallint", "uint16"}, {"uinteger", "uint32"}, {"ubigint", "uint64"},
      {"uhugeint", "uint128"}};
  // Lists name their element the same way: int32[], int32[][].
  for (auto& name : engine) {
    size_t base = name.size();
    while (base >= 2 && name.compare(base - 2, 2, "[]") == 0) base -= 2;
    for (const auto& [from, to] : renamed) {
      if (name.compare(0, base, from) == 0 && std::string(from).size() == base) {
        name = to + name.substr(base);
      }
    }
  }
  EXPECT_EQ(shown, engine);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Rows hidden and room to spare: the footer points at .last between the
// counts; .last itself hides nothing, so says nothing of it.
TEST(DuckboxFooter, PointsAtLastWhenRowsAreHidden) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(
      {"-c", "SELECT range AS i, repeat('x', 70) AS wide FROM range(100)", "-c", ".last"}, "", dir);
  ASSERT_EQ(got.exit_code, 0) << got.err;
  // The line after each box's bottom rule.
  std::vector<std::string> footers;
  const std::string bottom = "┘\n";
  for (size_t at = got.out.find(bottom); at != std::string::npos;
       at = got.out.find(bottom, at + 1)) {
    size_t start = at + bottom.size();
    footers.push_back(got.out.substr(start, got.out.find('\n', start) - start));
  }
  EXPECT_EQ(footers, (std::vector<std::string>{
                         "  100 rows (40 shown)         use .last to show entire result          "
                         "2 columns",
                         "  100 rows                                                             "
                         "2 columns"}));
}

// The footer of a large result: the row count in words or digit groups,
// with the rows shown and (in words) the count in digits beside it, under
// it at both ends of a line, or each on its own line, as the width allows.
struct FooterCase {
  const char* name;
  std::vector<std::string> settings;
  const char* select;  // the columns of range(1230000) t(r), or a whole query
  std::string footer;  // every line after the box
};

void PrintTo(const FooterCase& c, std::ostream* os) { *os << c.name; }

class LargeResultFooterTest : public ::testing::TestWithParam<FooterCase> {};

TEST_P(LargeResultFooterTest, PrintsExactly) {
  const FooterCase& c = GetParam();
  std::vector<std::string> args = {"-c", ".maxrows 4"};
  for (const std::string& setting : c.settings) {
    args.push_back("-c");
    args.push_back(setting);
  }
  args.push_back("-c");
  std::string select = c.select;
  if (select.find(" FROM ") == std::string::npos) select += " FROM range(1230000) t(r)";
  args.push_back("SELECT " + select);
  Outcome got = RunDuckdb(args, "", MakeTempDir());
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const std::string bottom = "┘\n";
  size_t at = got.out.rfind(bottom);
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(got.out.substr(at + bottom.size()), c.footer);
}

const FooterCase kFooters[] = {
    {"words_total_on_lines_of_their_own",
     {".large_number_rendering footer"},
     "r",
     "  1.23 million rows\n      (4 shown)     \n   (1230000 total)  \n"},
    {"words_notes_share_a_line",
     {".large_number_rendering footer"},
     "concat(r, r, r) AS c",
     "    1.23 million rows  \n  4 shown 1230000 total\n"},
    {"words_all_on_one_line",
     {".large_number_rendering footer"},
     "r AS a, repeat('x', 41) AS b",
     "  1.23 million rows (4 shown, 1230000 total)2 columns\n"},
    {"words_notes_under_the_counts",
     {".large_number_rendering footer"},
     "r AS a, repeat('x', 40) AS b",
     "  1.23 million rows                        2 columns\n"
     "  4 shown                              1230000 total\n"},
    {"words_everywhere_give_no_total",
     {".large_number_rendering all", ".decimal_sep ,"},
     "r, r, r",
     "  1,23 million rows (4 shown)      3 columns\n"},
    {"digit_groups", {".thousand_sep ,"}, "r", "  1,230,000 rows\n    (4 shown)    \n"},
    // The counts side by side need two blanks between them, unless notes
    // follow the row count.
    {"counts_two_apart",
     {".maxrows 40"},
     "range a, repeat('x', 9) b FROM range(10)",
     "       10 rows     \n"},
    {"one_wide_column_joins_the_counts",
     {},
     "concat(r, r, r, r, r) AS c",
     "        1230000 rows (4 shown)       \n"},
};
std::string FooterName(const ::testing::TestParamInfo<FooterCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Duckbox, LargeResultFooterTest, ::testing::ValuesIn(kFooters), FooterName);

}  // namespace
}  // namespace shell_test
