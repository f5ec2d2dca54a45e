// The last result: .last prints it again without limits, the table `_`
// reads it in SQL. Only the materialising modes (duckbox, box, table,
// column, markdown, latex, trash) replace it; streaming modes and failures
// leave it, and a result over the memory cap is refused by name.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

// Runs the shell program once per table row, with the row's arguments and standard input, and
// compares what it writes and its exit code with the row's text exactly. Arguments act from left
// to right, so a row first leaves a result behind and then reads it with .last or through `_`.
// RoundTripTest has no expected text: it runs one query directly and again through `_`, and
// compares the two runs with each other.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int exit_code;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// The name becomes the last part of the test's name, so it must be unique within one table and
// hold only letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class LastResultTest : public ::testing::TestWithParam<Case> {};

// The checks are EXPECTs, so one run reports a wrong output, message and exit code together. The
// directory is made for this run alone, so no case can see files another one wrote.
TEST_P(LastResultTest, PrintsExactly) {
  const Case& c = GetParam();
  Outcome got = RunDuckdb(c.args, c.input, MakeTempDir());
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.exit_code, c.exit_code);
}

// What `SELECT 1 AS a` prints in the starting mode. Cases put it first in their expected output
// when that statement runs before any change of mode.
const char kBoxA[] = "┌───────┐\n│   a   │\n│ int32 │\n├───────┤\n│     1 │\n└───────┘\n";
// Three million BIGINTs take more than the 8 MiB a kept result may use.
const char kOverCap[] = "SELECT range AS i FROM range(3000000)";
// The ending both readers share: .last puts "Error: " before it, a query on `_` puts its binder
// error there. Three million values of 8 bytes are 24,000,000 bytes, against a cap of 8,388,608.
const char kOverCapMessage[] =
    "the result was not kept: it is larger than 8 MiB, the most this program keeps\n";
// Only the SQL reader words it this way; .last with nothing kept says "Error: no result
// available".
const char kNoResult[] = "Binder Error: Failed to query last result \"_\": no result available\n";

// Rows with empty arguments send their commands through standard input, where a failure doesn't
// stop the lines after it: in after_error .last still prints, yet the exit code is 1. In
// limits_off the first box is cut to 80 cells and to the first and last row, while .last prints
// all six rows with the text column at 92 cells, the 90 letters and a space on either side.
const Case kDotLast[] = {
    {"limits_off",
     {},
     ".maxrows 2\n.maxwidth 80\nSELECT range AS i, repeat('x', 90) AS s FROM range(6);\n.last\n",
     "┌───────┬──────────────────────────────────────────────────────────────────────┐\n"
     "│   i   │                                  s                                   │\n"
     "│ int64 │                               varchar                                │\n"
     "├───────┼──────────────────────────────────────────────────────────────────────┤\n"
     "│     0 │ xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx… │\n"
     "│     · │                                  ·                                   │\n"
     "│     · │                                  ·                                   │\n"
     "│     · │                                  ·                                   │\n"
     "│     5 │ xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx… │\n"
     "└───────┴──────────────────────────────────────────────────────────────────────┘\n"
     "┌───────┬────────────────────────────────────────────────────────────────────────────────"
     "────────────┐\n"
     "│   i   │                                             s                                  "
     "            │\n"
     "│ int64 │                                          varchar                               "
     "            │\n"
     "├───────┼────────────────────────────────────────────────────────────────────────────────"
     "────────────┤\n" +
         [] {
           // The lambda returns a std::string, which is what lets the literals before and after it
           // be joined with +; two bare literals could not be.
           std::string rows;
           for (int i = 0; i < 6; i++) {
             // Five spaces, one digit and a space fill the seven cells of the int64 column, so
             // this padding holds only while i is below 10.
             rows += "│     " + std::to_string(i) + " │ " + std::string(90, 'x') + " │\n";
           }
           return rows;
         }() +
         "└───────┴────────────────────────────────────────────────────────────────────────────"
         "────────────────┘\n",
     "",
     0},
    // .last prints in the current mode; the csv result did not replace it.
    {"after_streaming_mode",
     {},
     "SELECT 1 AS a;\n.mode csv\nSELECT 2 AS b;\n.last\n",
     std::string(kBoxA) + "b\r\n2\r\n" + "a\r\n1\r\n",
     "",
     0},
    // The failing statement had kept chunks before its error; they are dropped.
    {"after_error",
     {},
     "SELECT 1 AS a;\n"
     "SELECT CASE WHEN range < 5000 THEN range ELSE error('boom') END AS b FROM range(10000);\n"
     ".mode list\n.last\n",
     std::string(kBoxA) + "a\n1\n",
     "Invalid Input Error: boom\n",
     1},
    {"trash_mode_keeps",
     {"-c", ".mode trash", "-c", "SELECT 1 AS a", "-c", ".mode duckbox", "-c", ".last"},
     "",
     kBoxA,
     "",
     0},
    {"none_yet", {"-c", ".last"}, "", "", "Error: no result available\n", 1},
    {"over_cap",
     {"-c", ".mode trash", "-c", kOverCap, "-c", ".last"},
     "",
     "",
     std::string("Error: ") + kOverCapMessage,
     1},
    {"takes_no_argument",
     {"-c", "SELECT 1 AS a", "-c", ".last all"},
     "",
     kBoxA,
     "Invalid Command Error: Invalid usage of command '.last'\n\nUsage: '.last '\n",
     1},
};
// The prefix keeps the two tables apart, which is why both can have a case named over_cap.
INSTANTIATE_TEST_SUITE_P(DotLast, LastResultTest, ::testing::ValuesIn(kDotLast), CaseName);

// An option such as -csv changes the mode only for the -c arguments after it, so the first query
// is kept silently by trash and only the last one prints. In names_and_types the column A comes
// back as A_1, because names differing only in case collide. In reads_itself_while_replacing_it,
// 5000 rows shrink to the five multiples of 1000 and then, without 0, to four; a result
// overwritten while still being read would lose rows here.
const Case kTable[] = {
    {"no_result_yet", {"-c", "SELECT * FROM _"}, "", "", kNoResult, 1},
    {"counts_and_sums",
     {"-c", ".mode trash", "-c", "SELECT 42 AS x FROM range(3000)", "-csv", "-c",
      "SELECT count(*) AS n, sum(x) AS s FROM _"},
     "",
     "n,s\n3000,126000\n",
     "",
     0},
    {"names_and_types",
     {"-c", ".mode trash", "-c",
      "SELECT 1::TINYINT AS \"My Col\", [{'k': 1}] AS n, 1 AS a, 2 AS A, '{}'::JSON AS j", "-csv",
      "-c", "SELECT column_name, column_type FROM (DESCRIBE _)"},
     "",
     "column_name,column_type\nMy Col,TINYINT\nn,STRUCT(k INTEGER)[]\na,INTEGER\nA_1,INTEGER\n"
     "j,JSON\n",
     "",
     0},
    {"streaming_modes_leave_it",
     {"-c", ".mode trash", "-c", "SELECT 1 AS a", "-json", "-c", "SELECT 2 AS b", "-csv", "-c",
      "SELECT 3 AS c", "-c", "SELECT * FROM _"},
     "",
     "[{\"b\":2}]\nc\n3\na\n1\n",
     "",
     0},
    // Each statement reads the result the one before it left, while its
    // own result replaces it.
    {"reads_itself_while_replacing_it",
     {"-c", ".mode trash", "-c",
      "SELECT range AS i, 'value number ' || range AS s FROM range(5000)", "-c",
      "SELECT * FROM _ WHERE i % 1000 = 0", "-c", "SELECT * FROM _ WHERE i > 0", "-csv", "-c",
      "SELECT * FROM _"},
     "",
     "i,s\n1000,value number 1000\n2000,value number 2000\n3000,value number 3000\n"
     "4000,value number 4000\n",
     "",
     0},
    {"failed_statement_leaves_it",
     {"-c", ".mode trash", "-c", "SELECT 1 AS a", "-c", ".bail off", "-c",
      "SELECT error('boom') AS b", "-csv", "-c", "SELECT * FROM _"},
     "",
     "a\n1\n",
     "Invalid Input Error: boom\n",
     0},
    {"over_cap",
     {"-c", ".mode trash", "-c", kOverCap, "-c", "SELECT * FROM _"},
     "",
     "",
     std::string("Binder Error: Failed to query last result \"_\": ") + kOverCapMessage,
     1},
    {"a_table_named_underscore_wins",
     {"-c", "CREATE TABLE _ AS SELECT 'mine' AS t", "-c", ".mode trash", "-c", "SELECT 1 AS a",
      "-csv", "-c", "SELECT * FROM _"},
     "",
     "t\nmine\n",
     "",
     0},
};
INSTANTIATE_TEST_SUITE_P(Underscore, LastResultTest, ::testing::ValuesIn(kTable), CaseName);

// Values and types come back exactly: the same query printed directly and
// read back through `_` print the same bytes.
const char* const kRoundTrips[] = {
    "SELECT * FROM test_all_types()",
    // Several chunks of nested values and strings longer than the inline 12 bytes.
    "SELECT range AS i, 'a string of some length ' || range AS s, [range, NULL, 3] AS l, "
    "{'a': 'x y', 'b': [1.5, NULL]} AS st, MAP {'k': [range], 'j': NULL} AS m, "
    "[[1, 2], [3, range::INTEGER]]::INTEGER[2][2] AS arr, "
    "union_value(t := 'tag ' || range)::UNION(n INTEGER, t VARCHAR) AS u FROM range(5000)",
};

// The parameter is the query itself, so a new one needs no expected output, but it must give its
// rows in the same order on every run.
class RoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripTest, ReadsBackTheSameValuesAndTypes) {
  std::string query = GetParam();
  std::string dir = MakeTempDir();
  // duckbox keeps the result while also printing it, trash keeps it without printing; both ways
  // must store the same values.
  for (std::string mode : {"duckbox", "trash"}) {
    Outcome direct = RunDuckdb({"-json", "-c", query}, "", dir);
    Outcome back =
        RunDuckdb({"-c", ".mode " + mode, "-c", query, "-json", "-c", "SELECT * FROM _"}, "", dir);
    // These two are ASSERTs because the comparison below means nothing without real output: every
    // string ends with an empty one, so a direct run that printed nothing would let it pass.
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    ASSERT_GT(direct.out.size(), 100u);
    EXPECT_EQ(back.err, "");
    // duckbox prints the result first; trash prints nothing.
    EXPECT_TRUE(back.out.ends_with(direct.out));
    // With nothing printed before it, the output can be compared whole, which also catches stray
    // text that ends_with would let through.
    if (mode == "trash") {
      EXPECT_EQ(back.out, direct.out);
    }
  }
  // JSON shows values but can hide types, since an INTEGER 1 and a BIGINT 1 print alike.
  // COLUMNS(*) expands to one typeof per column, and as a column has one type, a single row is
  // enough.
  std::string types = "SELECT typeof(COLUMNS(*)) FROM ";
  Outcome direct_types = RunDuckdb({"-csv", "-c", types + "(" + query + ") LIMIT 1"}, "", dir);
  Outcome back_types =
      RunDuckdb({"-c", ".mode trash", "-c", query, "-csv", "-c", types + "_ LIMIT 1"}, "", dir);
  // Stops here if the direct query failed, as there would be no types to compare with.
  ASSERT_EQ(direct_types.exit_code, 0) << direct_types.err;
  EXPECT_EQ(back_types.out, direct_types.out);
  EXPECT_EQ(back_types.err, "");
}

// No name function is given, so GoogleTest numbers these cases 0 and 1 in the order of the array.
INSTANTIATE_TEST_SUITE_P(Values, RoundTripTest, ::testing::ValuesIn(kRoundTrips));

}  // namespace
}  // namespace shell_test
