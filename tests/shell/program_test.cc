// The duckdb program run as the service runs it: arguments, standard input,
// and what comes back on standard output, standard error and the exit status.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

// One run of the program as plain data: args and input go to RunDuckdb, and out, err and exit_code
// are compared exactly with what came back. The tables below fill it by position, so a field added
// or moved here shifts the meaning of every initializer.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;  // expected text of standard error, exactly
  int exit_code;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// gtest builds a new fixture for each test, so each table entry runs in its own directory and its
// own fresh process. Nothing a case creates, neither tables nor settings nor files, is there for
// the next one, and entries can be reordered freely.
class ProgramTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  std::string dir_;
};

// The three checks are EXPECTs, so one failing case reports output, error text and status
// together. A program ended by a signal leaves exit_code at -1, which no table expects, so a crash
// fails the case even when its output matches.
TEST_P(ProgramTest, PrintsAndExits) {
  const Case& c = GetParam();
  Outcome got = RunDuckdb(c.args, c.input, dir_);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.exit_code, c.exit_code);
}

// gtest appends this to the test's name, so names must be unique within a table and made only of
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

// In json_nested a top-level DECIMAL comes out as a string ("12.30") while the 1.5 inside the map
// is a bare number. The separator case ends its row with '|' in place of a line break, so its
// output has no newline at all. In modes_in_order the arguments act from left to right: the first
// SELECT still prints as CSV because -json comes after it. In the last case CREATE and the plain
// INSERT print nothing, and INSERT ... RETURNING prints its row like a SELECT.
const Case kModes[] = {
    {"json_nested",
     {"-json", "-c",
      "SELECT [1, NULL] AS l, {'a': 'x', 'b': [true]} AS s, MAP {'k': 1.5} AS m, "
      "DATE '2024-01-02' AS d, 'nan'::DOUBLE AS n, 12.30::DECIMAL(5,2) AS dec"},
     "",
     "[{\"l\":[1,null],\"s\":{\"a\":\"x\",\"b\":[true]},\"m\":{\"k\":1.5},\"d\":\"2024-01-02\","
     "\"n\":\"NaN\",\"dec\":\"12.30\"}]\n",
     "",
     0},
    {"jsonlines",
     {"-jsonlines", "-c", "SELECT range AS i FROM range(2)"},
     "",
     "{\"i\":0}\n{\"i\":1}\n",
     "",
     0},
    {"tabs", {"-cmd", ".mode tabs", "-noheader", "-c", "SELECT 1, 'two'"}, "", "1\ttwo\n", "", 0},
    {"separator_newline_nullvalue",
     {"-list", "-separator", ";", "-newline", "|", "-nullvalue", "-", "-noheader", "-c",
      "SELECT 1, NULL"},
     "",
     "1;-|",
     "",
     0},
    {"modes_in_order",
     {"-csv", "-cmd", "SELECT 1 AS a", "-json", "-c", "SELECT 2 AS b"},
     "",
     "a\n1\n[{\"b\":2}]\n",
     "",
     0},
    {"every_statement_with_rows_prints",
     {"-csv", "-c",
      "CREATE TABLE t(x INT); INSERT INTO t VALUES (1), (2); SELECT sum(x) AS s FROM t;"
      " INSERT INTO t VALUES (5) RETURNING x"},
     "",
     "s\n3\nx\n5\n",
     "",
     0},
};
// Each entry becomes a test such as Modes/ProgramTest.PrintsAndExits/json_nested, which a gtest
// filter can select alone.
INSTANTIATE_TEST_SUITE_P(Modes, ProgramTest, ::testing::ValuesIn(kModes), CaseName);

// A 63-digit integer, past what any fixed-width type holds.
const std::string kBig = "123456789012345678901234567890123456789012345678901234567890123";
// One very wide and one narrow value share the column, so the box case also checks that -9 is
// padded to 63 characters. These strings are built at start-up in the order they are defined, so
// kBig has to stay above this line and all of them above kValues, which would otherwise read
// strings not yet constructed.
const std::string kBignums = "SELECT * FROM (VALUES ('" + kBig + "'::BIGNUM), ('-9'::BIGNUM)) t(b)";
const std::string kUtcNoon = "TIMESTAMPTZ '2024-01-01 12:00:00+00'";

// The microsecond range ends at 04:00:54.775807 on that day. Rounded to milliseconds the literal
// becomes 54.776, which TIMESTAMP_MS holds but which no longer fits 64 bits as microseconds, so
// the failure comes when the value is turned into text and not when it is made. The second
// statement shows whether the run goes on.
const std::string kUnspellable =
    "SELECT 1 AS a, ('294247-01-10 04:00:54.775806'::TIMESTAMP_MS)::VARIANT AS v;\n"
    "SELECT 2 AS b;\n";

// Values whose text the engine spells, read as the user's session reads them.
const Case kValues[] = {
    {"bignum_box",
     {"-box", "-c", kBignums},
     "",
     "┌─────────────────────────────────────────────────────────────────┐\n"
     "│                                b                                │\n"
     "├─────────────────────────────────────────────────────────────────┤\n"
     "│ " +
         kBig +
         " │\n"
         "│ -9                                                              │\n"
         "└─────────────────────────────────────────────────────────────────┘\n",
     "",
     0},
    {"bignum_csv", {"-csv", "-c", kBignums}, "", "b\n" + kBig + "\n-9\n", "", 0},
    {"bignum_json",
     {"-json", "-c",
      "SELECT '-" + kBig + "'::BIGNUM AS b, [0::BIGNUM, NULL] AS l, {'k': 256::BIGNUM} AS s"},
     "",
     "[{\"b\":\"-" + kBig + "\",\"l\":[0,null],\"s\":{\"k\":256}}]\n",
     "",
     0},
    {"session_time_zone_csv",
     {"-csv", "-c", "SET TimeZone='America/New_York'; SELECT " + kUtcNoon + " AS t"},
     "",
     "t\n2024-01-01 07:00:00-05\n",
     "",
     0},
    // Nested values are the engine's JSON cast, which writes UTC.
    {"session_time_zone_json",
     {"-json", "-c",
      "SET TimeZone='America/New_York'; SELECT " + kUtcNoon + " AS t, [" + kUtcNoon + "] AS l"},
     "",
     "[{\"t\":\"2024-01-01 07:00:00-05\",\"l\":[\"2024-01-01 12:00:00+00\"]}]\n",
     "",
     0},
    {"session_calendar",
     {"-csv", "-noheader", "-c", "SET TimeZone='UTC'; SET Calendar='hebrew'; SELECT " + kUtcNoon},
     "",
     "5784-04-20 12:00:00+00\n",
     "",
     0},
    // Each statement reads in the settings that stand when it runs.
    {"settings_change_between_statements",
     {"-csv", "-noheader"},
     "SET TimeZone='Asia/Tokyo';\nSELECT " + kUtcNoon + ";\nSET timezone = 'UTC';\n" + "SELECT " +
         kUtcNoon + ";\nPRAGMA TimeZone='America/New_York';\nSELECT " + kUtcNoon + ";\n",
     "2024-01-01 21:00:00+09\n2024-01-01 12:00:00+00\n2024-01-01 07:00:00-05\n",
     "",
     0},
    // A value the engine fails to spell (a TIMESTAMP_MS in a VARIANT beyond
    // the microsecond range) fails its statement: none of its chunk's rows
    // print, what came before them stays, and the next statement runs;
    // duckbox prints the error in place of the result.
    {"value_the_engine_cannot_spell_list",
     {"-list"},
     kUnspellable,
     "a|v\nb\n2\n",
     "Conversion Error: Could not convert Timestamp(MS) to Timestamp(US)\n",
     1},
    {"value_the_engine_cannot_spell_duckbox",
     {},
     kUnspellable,
     "Conversion Error: Could not convert Timestamp(MS) to Timestamp(US)\n"
     "┌───────┐\n│   b   │\n│ int32 │\n├───────┤\n│     2 │\n└───────┘\n",
     "",
     1},
    {"value_the_engine_cannot_spell_json",
     {"-json"},
     kUnspellable,
     "[[{\"b\":2}]\n",
     "Conversion Error: Could not convert Timestamp(MS) to Timestamp(US)\n",
     1},
};
// The unspellable cases differ in what is already out when the error comes. List mode has printed
// its header "a|v". JSON has printed only the opening "[", hence the "[[" before the second
// result. All of them exit with 1 although the last statement succeeds.
INSTANTIATE_TEST_SUITE_P(Values, ProgramTest, ::testing::ValuesIn(kValues), CaseName);

// The program's text of a value is the engine's own CAST(value AS VARCHAR)
// in the same session, whatever the session's settings.
TEST(ProgramValues, ReadAsTheEngineCastsThem) {
  // Each setup runs in the same -c text as both SELECTs, so they read the value under the same
  // settings. The numbers sit on edges: 255 is the largest magnitude one byte holds and 256 needs
  // two; Asia/Kathmandu has an offset with minutes, +05:45; and the two New York instants are one
  // second apart across the start of summer time, 01:59:59-05 and 03:00:00-04. What RESET leaves
  // in force need not be known here, since the program is compared with the engine and not with a
  // fixed text.
  struct {
    std::string setup;
    std::string expr;
  } cases[] = {
      {"", "'-" + kBig + "'::BIGNUM"},
      {"", "'1" + kBig + kBig + "'::BIGNUM * -7"},
      {"", "[-255::BIGNUM, 256::BIGNUM]"},
      {"SET TimeZone='Asia/Kathmandu';", "TIMESTAMPTZ '2024-07-01 00:00:00.123456+00'"},
      {"SET TimeZone='America/New_York'; SET Calendar='islamic';",
       "[TIMESTAMPTZ '2024-03-10 06:59:59+00', TIMESTAMPTZ '2024-03-10 07:00:00+00']"},
      {"SET GLOBAL TimeZone='Asia/Tokyo'; SET TimeZone='America/New_York'; RESET TimeZone;",
       "TIMESTAMPTZ '2024-01-01 12:00:00+00'"},
      {"SET TimeZone='Europe/Berlin';", "{'at': TIMESTAMPTZ '2024-06-01 00:00:00+00'}"},
  };
  std::string dir = MakeTempDir();
  for (const auto& c : cases) {
    // The first SELECT makes the program spell the value, the second has the engine cast it to
    // text first. CSV quoting applies to both alike, so a list containing a comma still compares
    // equal.
    std::string sql = c.setup + " SELECT " + c.expr + "; SELECT CAST(" + c.expr + " AS VARCHAR);";
    Outcome got = RunDuckdb({"-csv", "-noheader", "-c", sql}, "", dir);
    ASSERT_EQ(got.exit_code, 0) << sql << "\n" << got.err;
    // Without headers each SELECT gives one line, so the first newline separates the two answers,
    // and both halves keep their own newline. An expression whose text contains a line break would
    // be cut in the wrong place and cannot be used in this table.
    size_t nl = got.out.find('\n');
    ASSERT_NE(nl, std::string::npos) << got.out;
    EXPECT_EQ(got.out.substr(0, nl + 1), got.out.substr(nl + 1)) << sql;
  }
}

// Scripts on standard input. The ".mode csv" command ends rows with \r\n while the -csv option
// ends them with \n, so the expected text depends on how the mode was chosen. After an error the
// next statement still runs, but the exit status stays 1; -bail or ".bail on" stops at the first
// error instead. The first plain argument names the database and a second one is SQL. In the
// dollar-quoted case the ';' ends nothing, and the value is quoted in CSV for its line break:
// 'a;b' in the first case is printed bare.
const Case kSessions[] = {
    {"stdin_statements_and_dot_commands",
     {":memory:"},
     "CREATE TABLE t(x INTEGER);\nINSERT INTO t\n  VALUES (1), (2);\n.mode csv\n"
     "SELECT 'a;b' AS s, -- comment; not the end\n  sum(x) AS total FROM t;\n.tables\n"
     ".schema\n.print done here\n",
     "s,total\r\na;b,3\r\n"
     " ─ memory ── \n ── main ─── \n┌───────────┐\n│     t     │\n│           │\n│ x integer │\n"
     "│           │\n│  2 rows   │\n└───────────┘\n"
     "CREATE TABLE t(x INTEGER);\ndone here\n",
     "",
     0},
    {"stdin_error_continues",
     {"-csv"},
     "SELEC 1;\nSELECT 2 AS two;\n",
     "two\n2\n",
     "Parser Error: syntax error at or near \"SELEC\"\n\nLINE 1: SELEC 1;\n        ^\n",
     1},
    {"stdin_bail_stops",
     {"-csv", "-bail"},
     "SELEC 1;\nSELECT 2 AS two;\n",
     "",
     "Parser Error: syntax error at or near \"SELEC\"\n\nLINE 1: SELEC 1;\n        ^\n",
     1},
    {"dot_bail_stops",
     {"-csv"},
     ".bail on\nSELECT error('boom');\nSELECT 2;\n",
     "",
     "Invalid Input Error: boom\n",
     1},
    {"quit_stops_reading", {"-csv"}, "SELECT 1 AS a;\n.quit\nSELECT 2;\n", "a\n1\n", "", 0},
    {"no_stdin", {"-no-stdin", "-csv", "-cmd", "SELECT 7 AS x"}, "SELECT 8;\n", "x\n7\n", "", 0},
    {"schema_via_cmd",
     {"-no-stdin", "-cmd", "CREATE TABLE a(i INT); CREATE VIEW v AS SELECT 1 AS one", "-cmd",
      ".schema"},
     "",
     "CREATE TABLE a(i INTEGER);\nCREATE VIEW v AS SELECT 1 AS one;\n",
     "",
     0},
    {"echo", {"-csv", "-echo", "-c", "SELECT 1 AS a"}, "", "SELECT 1 AS a\na\n1\n", "", 0},
    {"headers_off_by_dot_command", {"-csv"}, ".headers off\nSELECT 1 AS a;\n", "1\n", "", 0},
    {"separator_dot_command",
     {"-list"},
     ".separator \\t\nSELECT 1 AS a, 2 AS b;\n",
     "a\tb\n1\t2\n",
     "",
     0},
    {"nullvalue_dot_command",
     {"-csv"},
     ".nullvalue (null)\nSELECT NULL AS a;\n",
     "a\n(null)\n",
     "",
     0},
    {"dot_command_in_c", {"-c", ".print hi there"}, "", "hi there\n", "", 0},
    {"extra_argument_is_sql", {":memory:", "-csv", "SELECT 3 AS x"}, "", "x\n3\n", "", 0},
    {"statement_without_semicolon_at_end", {"-csv"}, "SELECT 4 AS x", "x\n4\n", "", 0},
    {"dollar_quoted_semicolon", {"-csv"}, "SELECT $$a;\nb$$ AS s;\n", "s\n\"a;\nb\"\n", "", 0},
};
INSTANTIATE_TEST_SUITE_P(Sessions, ProgramTest, ::testing::ValuesIn(kSessions), CaseName);

// An error inside one -c text drops the statements after it, unlike a script on standard input,
// where the next one runs. In error_while_streaming the failing row is number 5000, yet not even
// the header is expected, so rows that were computed before the error must not show up. Messages
// are compared whole, including the space that ends the list of modes.
const Case kFailures[] = {
    {"sql_error",
     {"-c", "SELECT * FROM missing_table"},
     "",
     "",
     "Catalog Error: Table with name missing_table does not exist!\nDid you mean \"pg_tables\"?\n\n"
     "LINE 1: SELECT * FROM missing_table\n                      ^\n",
     1},
    {"error_stops_the_rest_of_c",
     {"-csv", "-c", "SELECT 1 AS a; SELECT error('x'); SELECT 3"},
     "",
     "a\n1\n",
     "Invalid Input Error: x\n",
     1},
    {"error_while_streaming",
     {"-csv", "-c",
      "SELECT CASE WHEN i = 5000 THEN error('late') ELSE i END FROM range(10000) t(i)"},
     "",
     "",
     "Invalid Input Error: late\n",
     1},
    {"unknown_dot_command",
     {"-c", ".frobnicate"},
     "",
     "",
     "Unknown Command Error: Unrecognized command 'frobnicate'\n\nDid you mean: \".once\"\n"
     "Run '.help' for more information.\n",
     1},
    {"bad_mode",
     {"-c", ".mode nope"},
     "",
     "",
     "Error: mode should be one of: ascii box column csv duckbox html insert json jsonlines latex "
     "line list markdown quote table tabs tcl trash \n",
     1},
    {"missing_script",
     {"-f", "/nonexistent/script.sql"},
     "",
     "",
     "IO Error: Failed to open file \"/nonexistent/script.sql\"\n",
     1},
    {"missing_read",
     {"-c", ".read /nonexistent/x.sql"},
     "",
     "",
     "Error: cannot open \"/nonexistent/x.sql\"\n",
     1},
    {"invalid_utf8_in_sql",
     {"-csv", "-c", "SELECT '\xff' AS s"},
     "",
     "",
     "Invalid Input Error: Invalid unicode (byte sequence mismatch) detected in value "
     "construction\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Failures, ProgramTest, ::testing::ValuesIn(kFailures), CaseName);

// Files: databases, scripts, imports and redirected output.
TEST(ProgramFiles, DatabaseScriptsImportAndOutput) {
  // The steps share one database file and build on each other: setup makes t, the import makes
  // imported, and .tables counts the rows of both. RunDuckdb waits for its process to end, which
  // matters because DuckDB locks a file that is open for writing.
  std::string dir = MakeTempDir();
  std::string db = dir + "/app.duckdb";
  WriteFile(dir, "init.sql", ".mode csv\n");
  WriteFile(dir, "setup.sql", "CREATE TABLE t(x INTEGER);\nINSERT INTO t VALUES (1), (2);\n");
  WriteFile(dir, "in.csv", "a,b\n1,x\n2,y\n");

  Outcome setup = RunDuckdb({db, "-f", dir + "/setup.sql"}, "", dir);
  EXPECT_EQ(setup.err, "");
  EXPECT_EQ(setup.exit_code, 0);

  Outcome init =
      RunDuckdb({db, "-init", dir + "/init.sql", "-c", "SELECT sum(x) AS s FROM t"}, "", dir);
  // The sum is 1 + 2 from setup.sql, so the table outlived the first process. The \r\n shows that
  // init.sql ran, since its .mode csv is what selects this format.
  EXPECT_EQ(init.out, "s\r\n3\r\n");

  // Created when missing, appended to when present.
  Outcome import = RunDuckdb({db, "-csv", "-cmd", ".import " + dir + "/in.csv imported", "-cmd",
                              ".import " + dir + "/in.csv imported", "-c",
                              "SELECT count(*) AS n, max(b) AS b FROM imported"},
                             "", dir);
  // The two data rows of in.csv arrive twice, 2 + 2 = 4. Taking the header line for data on the
  // second import would break the count.
  EXPECT_EQ(import.out, "n,b\n4,y\n");
  EXPECT_EQ(import.exit_code, 0) << import.err;

  Outcome tables = RunDuckdb({db, "-c", ".tables"}, "", dir);
  // The first heading is the database name, taken from app.duckdb, and the second is the schema.
  // The row counts come from the steps above, so a step that adds rows before this point changes
  // the expected boxes.
  EXPECT_EQ(tables.out,
            " ───────── app ────────── \n"
            " ───────── main ───────── \n"
            "┌───────────┐┌───────────┐\n"
            "│ imported  ││     t     │\n"
            "│           ││           │\n"
            "│ a bigint  ││ x integer │\n"
            "│ b varchar ││           │\n"
            "│           ││  2 rows   │\n"
            "│  4 rows   │└───────────┘\n"
            "└───────────┘\n");

  // The insert has to fail as a statement, with the file itself opened normally. Only a fragment
  // of the message is checked.
  Outcome read_only = RunDuckdb({db, "-readonly", "-c", "INSERT INTO t VALUES (3)"}, "", dir);
  EXPECT_EQ(read_only.exit_code, 1);
  EXPECT_NE(read_only.err.find("read-only"), std::string::npos) << read_only.err;

  // In this script .once takes just the next statement, so a goes to its file and b is back on
  // standard output. A .output file holds until the bare .output, so c goes to the file and d does
  // not.
  Outcome redirect = RunDuckdb({db, "-csv"},
                               ".once " + dir +
                                   "/once.csv\nSELECT 1 AS a;\nSELECT 2 AS b;\n"
                                   ".output " +
                                   dir +
                                   "/all.csv\nSELECT 3 AS c;\n.output\n"
                                   "SELECT 4 AS d;\n",
                               dir);
  EXPECT_EQ(redirect.out, "b\n2\nd\n4\n");
  EXPECT_EQ(ReadFile(dir + "/once.csv"), "a\n1\n");
  EXPECT_EQ(ReadFile(dir + "/all.csv"), "c\n3\n");
}

// The file exists but holds plain text, so opening it fails and the SELECT never runs, which the
// empty output confirms.
TEST(ProgramFiles, UnopenableDatabaseFails) {
  std::string dir = MakeTempDir();
  WriteFile(dir, "junk.duckdb", "this is not a database file at all, just text");
  Outcome got = RunDuckdb({dir + "/junk.duckdb", "-c", "SELECT 1"}, "", dir);
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "IO Error: The file \"" + dir +
                         "/junk.duckdb\" exists, but it is not a valid DuckDB database file!\n");
}

TEST(ProgramInfo, VersionHelpAndBadOption) {
  std::string dir = MakeTempDir();
  Outcome version = RunDuckdb({"-version"}, "", dir);
  // The engine is the one engine.pin names.
  EXPECT_EQ(version.out, BRINTEL_DUCKDB_VERSION_LINE "\n");

  Outcome help = RunDuckdb({"-help"}, "", dir);
  EXPECT_EQ(help.exit_code, 0);
  // Only the presence of each option is checked, so the wording of the help can change without
  // breaking this.
  for (const char* item : {"-c COMMAND", "-cmd", "-init", "-no-stdin", "-readonly", "-jsonlines"}) {
    EXPECT_NE(help.out.find(item), std::string::npos) << item;
  }
  // The escape character starts terminal colour sequences.
  EXPECT_EQ(help.out.find("\x1b"), std::string::npos) << "help must be plain text";

  Outcome bad = RunDuckdb({"-frobnicate"}, "", dir);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  // Calling rfind with position 0 tests for a prefix: the message must start with this text, and
  // whatever follows it is left open.
  EXPECT_EQ(bad.err.rfind("Unknown Option Error: Unrecognized option '-frobnicate'\n", 0), 0u);

  Outcome missing = RunDuckdb({"-c"}, "", dir);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err.rfind("Missing Argument Error: Argument '-c' needs 1 arguments", 0), 0u);
}

// Invalid UTF-8 inside data never reaches the output raw.
TEST(ProgramInfo, InvalidUtf8InData) {
  std::string dir = MakeTempDir();
  WriteFile(dir, "bad.csv", "s\nok\nbad\xff\n");
  Outcome csv = RunDuckdb({"-csv", "-c", "SELECT * FROM read_csv('bad.csv')"}, "", dir);
  EXPECT_EQ(csv.exit_code, 1);
  EXPECT_EQ(csv.err.rfind("Invalid Input Error: CSV Error on Line: 3\n", 0), 0u) << csv.err;
  EXPECT_EQ(csv.err.find('\xff'), std::string::npos);

  // After C++ unescaping the SQL holds \xFF\x00a, three bytes: FF, 00 and the letter a. The blob's
  // text uses the same backslash form, and JSON doubles each backslash.
  Outcome blob = RunDuckdb({"-json", "-c", "SELECT '\\xFF\\x00a'::BLOB AS b"}, "", dir);
  EXPECT_EQ(blob.out, "[{\"b\":\"\\\\xFF\\\\x00a\"}]\n");
}

}  // namespace
}  // namespace shell_test
