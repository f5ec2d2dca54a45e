// Every output mode's shape, byte for byte, on a few small results that
// show its alignment, quoting and escaping rules.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

// Runs the shell program once per table row and compares its standard output with the row's text
// byte for byte. A row has no fields for input, messages or exit code, because the test demands
// the same of each: no input, nothing on standard error and exit code 0. Most rows build their
// arguments with Mode from a few shared queries, so one result can be compared across modes; the
// others spell out their arguments to reach options and dot commands. A second table covers how
// separators carry over between modes.
struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

// Makes a failing case print its name; GoogleTest would otherwise dump the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Both tables below are run through this one fixture, told apart by their suite prefix.
class ModeShapeTest : public ::testing::TestWithParam<ModeCase> {};

// A mode that prints the right text but also warns or exits with an error fails here too. The
// checks don't stop at the first mismatch, so a wrong output is shown along with any message that
// explains it.
TEST_P(ModeShapeTest, PrintsExactly) {
  const ModeCase& c = GetParam();
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(c.args, "", dir);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.exit_code, 0);
}

// GoogleTest needs these names to be unique within a table and made of letters, digits and
// underscores, so a case is named for its mode and what it shows.
std::string CaseName(const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; }

// One number and one text, the smallest result that shows both alignments and both quoting rules:
// markdown marks the number's column with `--:` and latex with `r`, while quote and insert put
// quotes around the text but not the number.
const char kHello[] = "SELECT 1 AS a, 'hello' AS b";
// NULL, a separator, both quotes, a boolean.
const char kMixed[] =
    "SELECT * FROM (VALUES (1, 'a,b', NULL, true), (22, 'x\"y''z', 2.5, false)) t(n, s, d, ok)";
// A line break, a bar, a '<', a letter outside ASCII and an empty string.
const char kAwkward[] = "SELECT 'a' || chr(10) || 'b' AS nl, 'x|y<' AS p, 'é' AS u, '' AS e";
// A result with a column but no rows, where the modes differ most: box still draws its frame and
// header, list prints only the header, json prints `[]`, jsonlines a bare line break and line
// nothing at all.
const char kEmpty[] = "SELECT 1 AS x WHERE false";

std::vector<std::string> Mode(const char* mode, const char* sql) {
  return {"-c", std::string(".mode ") + mode, "-c", sql};
}

// Modes treat the same value differently. A line break is the two characters `\n` in box, making
// that cell four wide, but a real break in table and csv. The decimal 2.5 is a quoted string in
// json and bare in quote; true is bare in quote and quoted in insert. csv quotes 'é' for being
// outside ASCII, and tcl writes its two UTF-8 bytes as octal, \303\251. line pads names on the
// left to at least five cells, so `a` gets four spaces, and to eight when longname is present.
const ModeCase kShapes[] = {
    {"box_hello", Mode("box", kHello),
     "┌───┬───────┐\n│ a │   b   │\n├───┼───────┤\n│ 1 │ hello │\n└───┴───────┘\n"},
    {"box_mixed", Mode("box", kMixed),
     "┌────┬───────┬──────┬───────┐\n"
     "│ n  │   s   │  d   │  ok   │\n"
     "├────┼───────┼──────┼───────┤\n"
     "│ 1  │ a,b   │ NULL │ true  │\n"
     "│ 22 │ x\"y'z │ 2.5  │ false │\n"
     "└────┴───────┴──────┴───────┘\n"},
    {"box_awkward", Mode("box", kAwkward),
     "┌──────┬──────┬───┬───┐\n"
     "│  nl  │  p   │ u │ e │\n"
     "├──────┼──────┼───┼───┤\n"
     "│ a\\nb │ x|y< │ é │   │\n"
     "└──────┴──────┴───┴───┘\n"},
    {"box_empty", Mode("box", kEmpty), "┌───┐\n│ x │\n├───┤\n└───┘\n"},
    {"box_ignores_noheader",
     {"-noheader", "-box", "-c", kHello},
     "┌───┬───────┐\n│ a │   b   │\n├───┼───────┤\n│ 1 │ hello │\n└───┴───────┘\n"},
    {"table_hello", Mode("table", kHello),
     "+---+-------+\n| a |   b   |\n+---+-------+\n| 1 | hello |\n+---+-------+\n"},
    {"table_awkward", Mode("table", kAwkward),
     "+----+------+---+---+\n"
     "| nl |  p   | u | e |\n"
     "+----+------+---+---+\n"
     "| a\nb  | x|y< | é |   |\n"
     "+----+------+---+---+\n"},
    {"markdown_hello", Mode("markdown", kHello), "| a |   b   |\n|--:|-------|\n| 1 | hello |\n"},
    {"markdown_mixed", Mode("markdown", kMixed),
     "| n  |   s   |  d   |  ok   |\n"
     "|---:|-------|-----:|-------|\n"
     "| 1  | a,b   | NULL | true  |\n"
     "| 22 | x\"y'z | 2.5  | false |\n"},
    {"markdown_escapes_bar", Mode("markdown", "SELECT 'x|y' AS p"),
     "|  p   |\n|------|\n| x\\|y |\n"},
    {"column_hello", Mode("column", kHello), "a  b    \n-  -----\n1  hello\n"},
    {"column_mixed", Mode("column", kMixed),
     "n   s      d     ok   \n--  -----  ----  -----\n1   a,b    NULL  true \n22  x\"y'z  2.5   "
     "false\n"},
    {"column_noheader", {"-noheader", "-c", ".mode column", "-c", kHello}, "1  hello\n"},
    // Hidden column names still widen their columns.
    {"column_noheader_name_widens",
     {"-noheader", "-c", ".mode column", "-c", "SELECT 1 AS longname, 'x' AS \"日本\""},
     "1         x   \n"},
    {"latex_hello", Mode("latex", kHello),
     "\\begin{tabular}{|rl|}\n\\hline\na &   b   \\\\\n\\hline\n1 & hello \\\\\n\\hline\n"
     "\\end{tabular}\n"},
    {"latex_mixed", Mode("latex", kMixed),
     "\\begin{tabular}{|rlrl|}\n\\hline\n"
     "n  &   s   &  d   &  ok   \\\\\n\\hline\n"
     "1  & a,b   & NULL & true  \\\\\n"
     "22 & x\"y'z & 2.5  & false \\\\\n"
     "\\hline\n\\end{tabular}\n"},
    {"list_hello", Mode("list", kHello), "a|b\n1|hello\n"},
    {"list_mixed", Mode("list", kMixed), "n|s|d|ok\n1|a,b|NULL|true\n22|x\"y'z|2.5|false\n"},
    {"list_empty", Mode("list", kEmpty), "x\n"},
    {"tabs_hello", Mode("tabs", kHello), "a\tb\n1\thello\n"},
    {"csv_dot_mode_crlf", Mode("csv", kHello), "a,b\r\n1,hello\r\n"},
    {"csv_option_lf", {"-csv", "-c", kHello}, "a,b\n1,hello\n"},
    {"csv_mixed",
     {"-csv", "-c", kMixed},
     "n,s,d,ok\n1,\"a,b\",NULL,true\n22,\"x\"\"y'z\",2.5,false\n"},
    {"csv_awkward", {"-csv", "-c", kAwkward}, "nl,p,u,e\n\"a\nb\",x|y<,\"é\",\n"},
    // A cell holding the separator is quoted unless it is a plain
    // identifier (no keyword); an empty separator is in every cell.
    {"csv_separator_in_identifiers",
     {"-csv", "-c", ".separator b", "-c",
      "SELECT 'xby' AS c, 'b b' AS d, 'ab.' AS f, 'select' AS g"},
     "cbdbfbg\nxbyb\"b b\"b\"ab.\"bselect\n"},
    {"csv_empty_separator",
     {"-csv", "-c", ".separator ''", "-c",
      "SELECT 'x' AS a, '1a' AS b, 'from' AS c, '' AS d, 'a_1' AS e"},
     "abcde\nx\"1a\"\"from\"a_1\n"},
    {"csv_quotes_null_text_too",
     {"-csv", "-nullvalue", "a,b", "-c", "SELECT NULL AS n"},
     "n\n\"a,b\"\n"},
    {"json_hello", Mode("json", kHello), "[{\"a\":1,\"b\":\"hello\"}]\n"},
    {"json_mixed", Mode("json", kMixed),
     "[{\"n\":1,\"s\":\"a,b\",\"d\":null,\"ok\":true},\n"
     "{\"n\":22,\"s\":\"x\\\"y'z\",\"d\":\"2.5\",\"ok\":false}]\n"},
    {"json_empty", Mode("json", kEmpty), "[]\n"},
    {"jsonlines_hello", Mode("jsonlines", kHello), "{\"a\":1,\"b\":\"hello\"}\n"},
    {"jsonlines_empty", Mode("jsonlines", kEmpty), "\n"},
    {"line_hello", Mode("line", kHello), "    a = 1\n    b = hello\n"},
    {"line_two_rows", Mode("line", "SELECT range AS i, 'x' AS longname FROM range(2)"),
     "       i = 0\nlongname = x\n\n       i = 1\nlongname = x\n"},
    {"line_empty", Mode("line", kEmpty), ""},
    {"html_hello", Mode("html", kHello),
     "<tr><th>a</th>\n<th>b</th>\n</tr>\n<tr><td>1</td>\n<td>hello</td>\n</tr>\n"},
    {"html_escapes", Mode("html", "SELECT '<&>\"''' AS t"),
     "<tr><th>t</th>\n</tr>\n<tr><td>&lt;&amp;&gt;&quot;&#39;</td>\n</tr>\n"},
    {"html_noheader",
     {"-noheader", "-c", ".mode html", "-c", kHello},
     "<tr><td>1</td>\n<td>hello</td>\n</tr>\n"},
    {"quote_hello", Mode("quote", kHello), "'a','b'\n1,'hello'\n"},
    {"quote_mixed", Mode("quote", kMixed),
     "'n','s','d','ok'\n1,'a,b',NULL,true\n22,'x\"y''z',2.5,false\n"},
    {"quote_option_keeps_bar", {"-quote", "-c", kHello}, "'a'|'b'\n1|'hello'\n"},
    {"quote_dates_and_bignum_as_strings",
     Mode("quote", "SELECT DATE '2024-01-02' AS d, 7::BIGNUM AS b, 1.50 AS dec"),
     "'d','b','dec'\n'2024-01-02','7',1.50\n"},
    {"insert_hello", Mode("insert", kHello), "INSERT INTO \"table\"(a,b) VALUES(1,'hello');\n"},
    {"insert_mixed", Mode("insert", kMixed),
     "INSERT INTO \"table\"(n,s,d,ok) VALUES(1,'a,b',NULL,'true');\n"
     "INSERT INTO \"table\"(n,s,d,ok) VALUES(22,'x\"y''z',2.5,'false');\n"},
    {"insert_line_breaks_and_keywords",
     Mode("insert",
          "SELECT 'a' || chr(10) || 'b' || chr(13) || chr(10) AS \"int\", 1 AS \"My Col\", "
          "2 AS ok_1"),
     // Every piece between the line breaks is written, empty ones too.
     "INSERT INTO \"table\"(\"int\",\"My Col\",ok_1) VALUES(concat('a', chr(10), 'b', "
     "chr(13), '', chr(10), ''),1,2);\n"},
    {"insert_noheader",
     {"-noheader", "-c", ".mode insert", "-c", kHello},
     "INSERT INTO \"table\" VALUES(1,'hello');\n"},
    {"tcl_hello", Mode("tcl", kHello), "\"a\" \"b\"\n\"1\" \"hello\"\n"},
    {"tcl_escapes", Mode("tcl", kAwkward),
     "\"nl\" \"p\" \"u\" \"e\"\n\"a\\nb\" \"x|y<\" \"\\303\\251\" \"\"\n"},
    {"ascii_hello", Mode("ascii", kHello), "a\nb\n1\nhello\n"},
    {"trash_prints_nothing", Mode("trash", kMixed), ""},
    // .width sets a minimum; a negative width aligns to the right.
    {"width_box",
     {"-c", ".width 4 -6", "-c", ".mode box", "-c", kHello},
     "┌──────┬────────┐\n│  a   │   b    │\n├──────┼────────┤\n│ 1    │  hello "
     "│\n└──────┴────────┘\n"},
    {"width_column",
     {"-c", ".width 3 -7", "-c", ".mode column", "-c", kHello},
     "a          b\n---  -------\n1      hello\n"},
};
// Gives names such as Modes/ModeShapeTest.PrintsExactly/box_hello, so a filter on a mode's name
// runs just its cases.
INSTANTIATE_TEST_SUITE_P(Modes, ModeShapeTest, ::testing::ValuesIn(kShapes), CaseName);

// Each mode resets the separators it uses; the mode options leave them.
const ModeCase kSeparators[] = {
    {"list_after_csv_mode",
     {"-c", ".mode csv", "-c", ".mode list", "-c", kHello},
     "a|b\n1|hello\n"},
    {"list_option_keeps_separator", {"-separator", ";", "-list", "-c", kHello}, "a;b\n1;hello\n"},
    {"separator_after_mode",
     {"-c", ".mode csv", "-c", ".separator ;", "-c", kHello},
     "a;b\r\n1;hello\r\n"},
    {"tcl_after_list", {"-c", ".mode tcl", "-c", kHello}, "\"a\" \"b\"\n\"1\" \"hello\"\n"},
};
// In list_after_csv_mode the second .mode brings back both the bar and the plain line feed, so
// neither the comma nor the CRLF of csv is left over. In list_option_keeps_separator the `;` set
// earlier survives because -list is an option. In separator_after_mode a single argument replaces
// only the column separator, and the lines still end with the CRLF that csv mode set. Order
// matters in these rows: moving .separator before .mode csv would lose the `;`.
INSTANTIATE_TEST_SUITE_P(Separators, ModeShapeTest, ::testing::ValuesIn(kSeparators), CaseName);

}  // namespace
}  // namespace shell_test
