// How the duckdb program drives a run: options in the order given, which
// failures end what, exit statuses, error texts, dot-commands, safe mode and
// signals. One table per family; "$0" in an expected text stands for the
// program's path (its argv[0]).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "run_program.h"

namespace shell_test {
namespace {

// Joined from the BRINTEL_BIN_DIR macro at compile time. It is the path the fork-based tests exec
// as well as the text put in place of $0, and since one of those tests changes directory before it
// execs, the path has to be absolute.
const std::string kProgram = BRINTEL_BIN_DIR "/duckdb";

// One run and what it must give: args leave out the program's name, input is its standard input,
// and out and err are compared whole, not searched. The tables fill the fields by position, so a
// new field belongs at the end with a default, as files has; anywhere else it would shift the
// values of the rows.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int exit_code;
  // Files written into the run's directory first.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Turns "Run '$0 -help'" into the text with the full path. A text without $0 comes back as it was.
std::string WithProgram(std::string text) {
  // The search goes on from the place where the path was just put in, not from behind it, so the
  // path itself must not contain $0, or the loop would find it again without end.
  for (size_t at = text.find("$0"); at != std::string::npos; at = text.find("$0", at)) {
    text.replace(at, 2, kProgram);
  }
  return text;
}

// The fixture holds no state. The tables below each instantiate it under a prefix of their own,
// and the one test body runs once for each row.
class DriverTest : public ::testing::TestWithParam<Case> {};

// The checks are EXPECT and not ASSERT, so a row that goes wrong shows its output, its error text
// and its exit status together; a wrong status is often explained by the error text beside it.
TEST_P(DriverTest, PrintsAndExits) {
  const Case& c = GetParam();
  // Rows name their files by relative paths and several reuse a name such as s.sql with different
  // text, so each run works in a directory of its own, and the files have to be there before the
  // program starts.
  std::string dir = MakeTempDir();
  for (const auto& [name, text] : c.files) {
    // Makes one level of directory: for sub/s.sql the part before the first slash, sub. A name
    // with two slashes would still lack its inner directory. The result of mkdir is ignored, so
    // two files may share a directory; the second call just fails because it exists.
    if (size_t slash = name.find('/'); slash != std::string::npos) {
      mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0755);
    }
    WriteFile(dir, name, text);
  }
  Outcome got = RunDuckdb(c.args, c.input, dir);
  EXPECT_EQ(got.out, WithProgram(c.out));
  EXPECT_EQ(got.err, WithProgram(c.err));
  EXPECT_EQ(got.exit_code, c.exit_code);
}

// Becomes the last part of the test's name, as in Options/DriverTest.PrintsAndExits/echo.
// GoogleTest wants these names unique within one instantiation and made of letters, digits and
// underscores. Two tables may share a name, as Errors and SafeMode do with shell_refused, because
// their prefixes differ.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// An option changes what comes after it: in the first row -csv shapes the first result and -json
// the second. Positional commands leave standard input unread, so SELECT 9 does not print, while
// -cmd goes on to read it unless -no-stdin is given. The rows whose init file says .mode csv
// expect lines ending in \r\n, whereas the -csv option ends them with a bare \n; the two spellings
// are not interchangeable in expected texts.
const Case kOptions[] = {
    {"modes_apply_to_what_follows",
     {"-csv", "-c", "SELECT 1 AS a", "-json", "-c", "SELECT 2 AS b"},
     "",
     "a\n1\n[{\"b\":2}]\n",
     "",
     0},
    {"header_option_between_commands",
     {"-list", "-c", "SELECT 1 AS a", "-noheader", "-c", "SELECT 2 AS b"},
     "",
     "a\n1\n2\n",
     "",
     0},
    {"files_and_commands_interleaved",
     {"-csv", "-noheader", "-c", "SELECT 1", "-f", "two.sql", "-c", "SELECT 3", "-f", "four.sql"},
     "",
     "1\n2\n3\n4\n",
     "",
     0,
     {{"two.sql", "SELECT 2;\n"}, {"four.sql", "SELECT 4"}}},
    {"positional_commands_after_options_no_stdin",
     {":memory:", "SELECT 1", "-csv", "-noheader", ".print two", "SELECT 3"},
     "SELECT 9;\n",
     "1\ntwo\n3\n",
     "",
     0},
    {"cmd_keeps_stdin", {"-csv", "-noheader", "-cmd", "SELECT 1"}, "SELECT 2;\n", "1\n2\n", "", 0},
    {"no_stdin",
     {"-csv", "-noheader", "-no-stdin", "-cmd", "SELECT 1"},
     "SELECT 2;\n",
     "1\n",
     "",
     0},
    {"double_dash_and_underscore_spellings",
     {"--csv", "--noheader", "-storage_version", "v1.0.0", "--c", "SELECT 1"},
     "",
     "1\n",
     "",
     0},
    {"separator_newline_nullvalue_taken_literally",
     {"-list", "-noheader", "-separator", "\\t", "-nullvalue", "-", "-newline", "X", "-c",
      "SELECT 1, NULL"},
     "",
     "1\\t-X",
     "",
     0},
    {"echo", {"-csv", "-echo", "-c", "SELECT 1 AS a"}, "", "SELECT 1 AS a\na\n1\n", "", 0},
    {"version_after_earlier_commands",
     {"-csv", "-noheader", "-c", "SELECT 1", "-version", "-c", "SELECT 2"},
     "",
     "1\n" BRINTEL_DUCKDB_VERSION_LINE "\n",
     "",
     0},
    {"unsigned_allows_unsigned_extensions",
     {"-unsigned", "-csv", "-noheader", "-c",
      "SELECT current_setting('allow_unsigned_extensions')"},
     "",
     "true\n",
     "",
     0},
    {"init_runs_first_and_says_so",
     {"-init", "start.sql", "-noheader", "-c", "SELECT 1"},
     "",
     "1\r\n",
     "-- Loading resources from start.sql\n",
     0,
     {{"start.sql", ".mode csv\n"}}},
    {"init_with_startup_text_is_quiet",
     {"-init", "start.sql", "-c", "SELECT 1 AS a"},
     "",
     "a\r\n1\r\n",
     "",
     0,
     {{"start.sql", ".startup_text none\n.mode csv\n"}}},
    {"no_init_skips_the_init_file",
     {"-init", "start.sql", "-no-init", "-csv", "-c", "SELECT 1 AS a"},
     "",
     "a\n1\n",
     "",
     0,
     {{"start.sql", "SELECT error('must not run');\n"}}},
    {"unknown_option",
     {"-frobnicate", "-c", "SELECT 1"},
     "",
     "",
     "Unknown Option Error: Unrecognized option '-frobnicate'\n\nDid you mean: \"-init\"\n"
     "Run '$0 -help' for a list of options.\n\n",
     1},
    {"not_an_option",
     {"--tabs"},
     "",
     "",
     "Unknown Option Error: Unrecognized option '-tabs'\n\n"
     "Did you mean: \"-table\", \"-s\", \"-ascii\", \"-box\", \"-c\"\nRun '$0 -help' for a "
     "list of options.\n\n",
     1},
    {"missing_argument",
     {"-csv", "-nullvalue"},
     "",
     "",
     "Missing Argument Error: Argument '-nullvalue' needs 1 arguments, but got 0\nOPTION:\n"
     "  -nullvalue TEXT    set text string for NULL values. Default 'NULL'\n\n"
     "Run '$0 -help' for a list of options.\n\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Options, DriverTest, ::testing::ValuesIn(kOptions), CaseName);

// An unknown -storage-version ends the run before the database opens, with
// the engine's own message, which lists the versions this engine knows.
TEST(DriverOptions, BadStorageVersionCarriesTheEnginesMessage) {
  // The expected message is not written out here. A first run provokes it from the engine with a
  // SET of the same bad value, and the second run must repeat it word for word behind the
  // program's own prefix, so a longer list of versions needs no change to the test.
  std::string dir = MakeTempDir();
  Outcome engine = RunDuckdb({"-c", "SET storage_compatibility_version = 'v9'"}, "", dir);
  // rfind with position 0 can match at the very start only, so a result of 0 means "begins with".
  // This one is an ASSERT because the comparison further down is built from engine.err and would
  // say little if that text were something else.
  ASSERT_EQ(engine.err.rfind("Invalid Input Error: The version string 'v9' is not a known DuckDB "
                             "version, valid options are: v0.10.0, ",
                             0),
            0u)
      << engine.err;
  // The list must end with the version given by the build's BRINTEL_DUCKDB_VERSION macro, followed
  // by latest. This ties the engine that runs to the one the tests were built for.
  EXPECT_NE(engine.err.find(", v" BRINTEL_DUCKDB_VERSION ", latest\n"), std::string::npos)
      << engine.err;

  Outcome got = RunDuckdb({"-storage-version", "v9", "-c", "SELECT 1"}, "", dir);
  EXPECT_EQ(got.out, "");
  // engine.err already ends in a newline, so nothing is added after it.
  EXPECT_EQ(got.err,
            kProgram + ": Error: unknown argument (v9) for '-storage-version': " + engine.err);
  // The expected status is 0 although SELECT 1 does not run, so here the error text and the empty
  // output are what show that the run ended early.
  EXPECT_EQ(got.exit_code, 0);
}

// This statement parses and then fails with exactly the text below, so statements ahead of it in
// the same -c still print. A syntax error behaves differently: in "SELECT 1; SELEC 2" the whole
// text is rejected and not even the 1 appears.
const char kFail[] = "SELECT error('x')";
const char kFailText[] = "Invalid Input Error: x\n";

// What a failure ends depends on where it happens. In -c it ends the run with status 1, unless
// .bail off is in force; then the next command runs and the status is 0. In an -f file .bail off
// lets the rest of the file run, 1 and 3, but the run still ends with 1 after it and SELECT 9 is
// not reached. On standard input the following statements run and the status is 1 all the same,
// while .bail on or -bail stops at the failure. A failing .read ends the file it reads, not the
// input that holds it.
const Case kExitRules[] = {
    {"c_failure_exits_at_once",
     {"-csv", "-noheader", "-c", kFail, "-c", "SELECT 2"},
     "",
     "",
     kFailText,
     1},
    {"c_failure_after_bail_off_goes_on",
     {"-csv", "-noheader", "-cmd", ".bail off", "-c", kFail, "-c", "SELECT 2"},
     "",
     "2\n",
     kFailText,
     0},
    {"c_runs_statements_until_the_first_failure",
     {"-csv", "-noheader", "-c", "SELECT 1; SELECT error('x'); SELECT 3"},
     "",
     "1\n",
     kFailText,
     1},
    {"syntax_error_anywhere_runs_nothing",
     {"-csv", "-noheader", "-c", "SELECT 1; SELEC 2"},
     "",
     "",
     "Parser Error: syntax error at or near \"SELEC\"\n\nLINE 1: SELECT 1; SELEC 2\n"
     "                  ^\n",
     1},
    {"file_stops_at_first_failure",
     {"-csv", "-noheader", "-f", "s.sql", "-c", "SELECT 9"},
     "",
     "1\n",
     kFailText,
     1,
     {{"s.sql", "SELECT 1;\nSELECT error('x');\nSELECT 3;\n"}}},
    {"file_with_bail_off_runs_the_rest_but_fails",
     {"-csv", "-noheader", "-cmd", ".bail off", "-f", "s.sql", "-c", "SELECT 9"},
     "",
     "1\n3\n",
     kFailText,
     1,
     {{"s.sql", "SELECT 1;\nSELECT error('x');\nSELECT 3;\n"}}},
    {"read_stops_its_file_and_stdin_goes_on",
     {"-csv", "-noheader"},
     ".read s.sql\nSELECT 4;\n",
     "1\n4\n",
     kFailText,
     1,
     {{"s.sql", "SELECT 1;\nSELECT error('x');\nSELECT 3;\n"}}},
    {"stdin_goes_on_after_failure",
     {"-csv", "-noheader"},
     "SELECT error('x');\nSELECT 2;\n",
     "2\n",
     kFailText,
     1},
    {"stdin_stops_with_bail_on",
     {"-csv", "-noheader"},
     ".bail on\nSELECT error('x');\nSELECT 2;\n",
     "",
     kFailText,
     1},
    {"stdin_stops_with_bail_option",
     {"-bail", "-csv", "-noheader"},
     "SELECT error('x');\nSELECT 2;\n",
     "",
     kFailText,
     1},
    {"init_failure_ends_the_run",
     {"-init", "start.sql", "-csv", "-noheader", "-c", "SELECT 9"},
     "",
     "1\n",
     "-- Loading resources from start.sql\nInvalid Input Error: x\n"
     "Encountered errors while executing init file \"start.sql\". Exiting.\n",
     1,
     {{"start.sql", ".mode list\n.headers off\nSELECT 1;\nSELECT error('x');\nSELECT 3;\n"}}},
    {"missing_init_file",
     {"-init", "nope.sql", "-c", "SELECT 9"},
     "",
     "",
     "IO Error: Failed to open file \"nope.sql\"\n"
     "Encountered errors while executing init file \"nope.sql\". Exiting.\n",
     1},
    {"missing_f_file",
     {"-f", "nope.sql"},
     "",
     "",
     "IO Error: Failed to open file \"nope.sql\"\n",
     1},
    {"exit_code_from_c", {"-c", ".exit 17"}, "", "", "", 17},
    {"exit_code_forms", {"-c", ".exit 0x10"}, "", "", "", 16},
    {"exit_code_past_64_bits", {"-c", ".exit 9223372036854775807k"}, "", "", "", 255},
    {"bare_exit_in_c_does_nothing",
     {"-csv", "-noheader", "-c", ".exit", "-c", ".quit", "-c", "SELECT 2"},
     "",
     "2\n",
     "",
     0},
    {"exit_in_stdin", {"-csv", "-noheader"}, "SELECT 1;\n.exit 3\nSELECT 2;\n", "1\n", "", 3},
    {"exit_after_failure_in_stdin",
     {"-csv", "-noheader"},
     "SELECT error('x');\n.quit\nSELECT 2;\n",
     "",
     kFailText,
     1},
    // No SQL text holds a NUL byte; an endless stream of them must end too.
    {"nul_byte_stops_stdin",
     {"-csv", "-noheader"},
     std::string("SELECT 1;\nSELECT 2\0;\nSELECT 3;\n", 31),
     "1\n",
     "Error: the input holds a NUL byte; the rest of it is not read\n",
     1},
    {"endless_nul_init_file",
     {"-csv", "-noheader", "-init", "/dev/zero", "-c", "SELECT 1"},
     "",
     "",
     "-- Loading resources from /dev/zero\nError: the input holds a NUL byte; the rest of it is "
     "not read\nEncountered errors while executing init file \"/dev/zero\". Exiting.\n",
     1},
    {"exit_in_file_ends_that_file",
     {"-csv", "-noheader", "-f", "s.sql", "-c", "SELECT 3"},
     "",
     "1\n3\n",
     "",
     0,
     {{"s.sql", "SELECT 1;\n.exit\nSELECT 2;\n"}}},
    {"exit_code_in_file_ends_the_run",
     {"-csv", "-noheader", "-f", "s.sql", "-c", "SELECT 3"},
     "",
     "1\n",
     "",
     5,
     {{"s.sql", "SELECT 1;\n.exit 5\nSELECT 2;\n"}}},
    {"positional_failure_exits", {":memory:", kFail, "SELECT 2"}, "", "", kFailText, 1},
    {"positional_quit",
     {":memory:", "-csv", "-noheader", "SELECT 1", ".quit", "SELECT 2"},
     "",
     "1\n",
     "",
     0},
};
// The .exit rows depend on the place too. Without a code it does nothing in -c, ends just its own
// file under -f, and ends standard input or a list of positional commands; after a failure on
// standard input the status stays 1. A nonzero code ends the run from a file as well. The system
// keeps eight bits of a status, which is why the huge value gives 255. The input with a NUL byte
// is built with its length, 31, because a std::string made from the bare literal would stop at the
// NUL after 18 characters.
INSTANTIATE_TEST_SUITE_P(ExitRules, DriverTest, ::testing::ValuesIn(kExitRules), CaseName);

const Case kErrors[] = {
    // The engine quotes the line of a lone statement with its ';', of the
    // first of several up to its ';', and of no later one.
    {"position_within_the_failing_statement",
     {"-c", "CREATE TABLE tt(i INT); SELECT x FROM tt"},
     "",
     "",
     "Binder Error: Referenced column \"x\" not found in FROM clause!\nCandidate bindings: "
     "\"i\"\n",
     1},
    {"position_in_the_first_of_several_statements",
     {"-c", "  SELECT nosuch  ;  SELECT 1"},
     "",
     "",
     "Binder Error: Referenced column \"nosuch\" was not found because the FROM clause is "
     "missing\n\nLINE 1:   SELECT nosuch  \n                 ^\n",
     1},
    {"position_in_a_lone_statement_of_a_script",
     {"-list"},
     "SELECT 1;\n  SELECT nosuch; -- why\n",
     "1\n1\n",
     "Binder Error: Referenced column \"nosuch\" was not found because the FROM clause is "
     "missing\n\nLINE 1: SELECT nosuch; -- why\n               ^\n",
     1},
    {"hints_kept",
     {"-c", "CREATE TABLE tt(i INT); SELECT * FROM t"},
     "",
     "",
     "Catalog Error: Table with name t does not exist!\nDid you mean \"tt\"?\n",
     1},
    {"second_line_of_a_statement",
     {"-csv"},
     "SELECT 1 AS a,\n  nope;\n",
     "",
     "Binder Error: Referenced column \"nope\" was not found because the FROM clause is missing\n\n"
     "LINE 2:   nope;\n          ^\n",
     1},
    {"parameters",
     {"-c", "SELECT ?"},
     "",
     "",
     "Prepared statement parameters cannot be used directly\nTo use prepared statement parameters, "
     "use PREPARE to prepare a statement, followed by EXECUTE\n",
     1},
    {"unknown_dot_command",
     {"-c", ".tabels"},
     "",
     "",
     "Unknown Command Error: Unrecognized command 'tabels'\n\nDid you mean: \".tables\"\n"
     "Run '.help' for more information.\n",
     1},
    {"dot_command_usage",
     {"-c", ".headers"},
     "",
     "",
     "Invalid Command Error: Invalid usage of command '.headers'\n\nUsage: '.headers on|off'\n",
     1},
    {"no_argument_command_usage",
     {"-c", ".columns x"},
     "",
     "",
     "Invalid Command Error: Invalid usage of command '.columns'\n\nUsage: '.columns '\n",
     1},
    {"separator_not_one_byte",
     {"-c", ".thousand_sep ab"},
     "",
     "",
     ".thousand_sep SEP must be one byte, \"space\" or \"none\"\n",
     1},
    {"decimal_separator_not_one_byte",
     {"-c", ".decimal_sep \xC3\xA9"},
     "",
     "",
     ".decimal_sep SEP must be one byte, \"space\" or \"none\"\n",
     1},
    {"large_number_rendering_not_a_choice_nor_boolean",
     {"-c", ".large_number_rendering some"},
     "",
     "",
     "ERROR: Not a boolean value: \"some\". Assuming \"no\".\n",
     0},
    {"not_a_boolean",
     {"-list", "-c", ".headers maybe", "-c", "SELECT 1 AS a"},
     "",
     "1\n",
     "ERROR: Not a boolean value: \"maybe\". Assuming \"no\".\n",
     0},
    {"shell_refused",
     {"-c", ".shell touch ran"},
     "",
     "",
     "Error: running shell commands (.shell, .system) is disabled in this program: it does not "
     "start other programs\n",
     1},
    {"system_refused",
     {"-c", ".system touch ran"},
     "",
     "",
     "Error: running shell commands (.shell, .system) is disabled in this program: it does not "
     "start other programs\n",
     1},
    {"output_pipe_refused",
     {"-c", ".output '|touch ran'"},
     "",
     "",
     "Error: .output to a command ('|cmd') is disabled in this program: it does not start other "
     "programs\n",
     1},
    {"once_pipe_refused",
     {"-c", ".once |cat"},
     "",
     "",
     "Error: .once to a command ('|cmd') is disabled in this program: it does not start other "
     "programs\n",
     1},
    {"edit_unsupported",
     {"-c", ".edit"},
     "",
     "",
     "Command \"edit\" is unsupported in the current version of the CLI\n",
     1},
    {"read_missing", {"-c", ".read nope.sql"}, "", "", "Error: cannot open \"nope.sql\"\n", 1},
    {"read_needs_a_regular_file",
     {"-c", ".read /dev/null"},
     "",
     "",
     "Error: cannot open \"/dev/null\"\n",
     1},
};
// The status separates two kinds of mistake: a word that is no boolean warns, counts as off and
// leaves the status at 0, while an unknown command, bad usage or a refused action gives 1. The
// decimal separator row passes one accented letter that takes two bytes in UTF-8, so the limit is
// on bytes and not on characters. And .read turns down /dev/null, although -init does read from a
// device, as the /dev/zero row of the exit rules shows.
INSTANTIATE_TEST_SUITE_P(Errors, DriverTest, ::testing::ValuesIn(kErrors), CaseName);

// The help entries malformed .import, .output and .once lines print.
constexpr char kImportHelp[] =
    ".import FILE TABLE           Import data from FILE into TABLE\n"
    "  Options:\n"
    "    --csv                    Import data from CSV (read_csv)\n"
    "    --json                   Import data from JSON (read_json)\n"
    "    --parquet                Import data from Parquet (read_parquet)\n"
    "    --[parameter] [value]    Provides a parameter to the reader function\n"
    "    Notes:\n"
    "    * If TABLE does not exist, it is created.\n"
    "    * If file type is not selected, the input mode is derived from the file extension\n"
    "    * Generic parameters are passed to the reader functions\n";
// The descriptions line up four cells after the widest first column of the entry itself. Here that
// is ".output ?FILE?" with 14 characters, so they start after 18.
constexpr char kOutputHelp[] =
    ".output ?FILE?    Send output to FILE or stdout if FILE is omitted\n"
    "  If FILE begins with '|' then open as a pipe\n"
    "    --bom         Put a UTF8 byte-order mark at the beginning\n"
    "    -e            Send output to the system text editor\n"
    "    -x            Send output as CSV to a spreadsheet (same as \".excel\")\n";
// The options have the same wording as those of .output, but ".once ?FILE?" has 12 characters and
// the descriptions start after 16, so the two texts cannot be shared.
constexpr char kOnceHelp[] =
    ".once ?FILE?    Output for the next SQL command only to FILE\n"
    "  If FILE begins with '|' then open as a pipe\n"
    "    --bom       Put a UTF8 byte-order mark at the beginning\n"
    "    -e          Send output to the system text editor\n"
    "    -x          Send output as CSV to a spreadsheet (same as \".excel\")\n";

// In the first row the table has a column called Count, the name DuckDB gives to the row count of
// an UPDATE. The INSERT with RETURNING prints and the plain UPDATE does not, so the choice cannot
// rest on the column's name. In the .changes row the INSERT and the DELETE touch two rows each,
// which makes the totals 2 and then 4. Widths are capped at 100000 on either side of zero, and a
// word that is no number counts as 0.
const Case kDotCommands[] = {
    {"rows_print_by_return_type",
     {"-csv", "-c",
      "CREATE TABLE c(Count BIGINT); INSERT INTO c VALUES (5) RETURNING Count; SET threads=1; "
      "UPDATE c SET Count = 6; SELECT Count FROM c"},
     "",
     "Count\n5\nCount\n6\n",
     "",
     0},
    {"bare_mode", {"-csv", "-c", ".mode"}, "", "current output mode: csv\n", "", 0},
    // Prefixes are tried in DuckDB's order, some only from three letters on.
    {"mode_prefixes",
     {"-c", ".mode jsonl", "-c", "SELECT 1 AS a", "-c", ".mode lin", "-c", ".mode", "-c", ".mode t",
      "-c", ".mode", "-c", ".mode li"},
     "",
     "{\"a\":1}\ncurrent output mode: line\ncurrent output mode: tcl\n",
     "Error: mode should be one of: ascii box column csv duckbox html insert json jsonlines latex "
     "line list markdown quote table tabs tcl trash \n",
     1},
    {"mode_table_only_for_insert",
     {"-c", ".mode csv t"},
     "",
     "",
     "TABLE argument can only be used with .mode insert",
     1},
    {"separator_takes_c_escapes",
     {"-noheader", "-cmd", ".mode list", "-cmd", ".separator \"\\r\\n\" '\\t'", "-c",
      "SELECT 1, 2"},
     "",
     "1\r\n2\\t",
     "",
     0},
    {"print_joins_words",
     {"-c", ".print \"a\\tb\" 'c\\td' e\\x41"},
     "",
     "a\tb c\\td ex41\n",
     "",
     0},
    {"nullvalue_and_headers",
     {"-list", "-c", ".nullvalue nil", "-c", ".headers off", "-c", "SELECT NULL"},
     "",
     "nil\n",
     "",
     0},
    {"show",
     {"-csv", "-c", ".width 3 -4", "-c", ".nullvalue x", "-c", ".show"},
     "",
     "        echo: off\n     headers: on\n        mode: csv\n   nullvalue: \"x\"\n"
     "      output: stdout\ncolseparator: \",\"\nrowseparator: \"\\n\"\n       width: 3 -4 \n"
     "    filename: :memory:\n",
     "",
     0},
    {"width_out_of_range_is_capped",
     {"-csv", "-c", ".width 99999999999999999999 -2147483648 x", "-c", ".show"},
     "",
     "        echo: off\n     headers: on\n        mode: csv\n   nullvalue: \"NULL\"\n"
     "      output: stdout\ncolseparator: \",\"\nrowseparator: \"\\n\"\n"
     "       width: 100000 -100000 0 \n    filename: :memory:\n",
     "",
     0},
    {"nul_escape_ends_the_word", {"-c", ".print a\\0b c\\000d"}, "", "a c\n", "", 0},
    {"maxrows_maxwidth",
     {"-c", ".maxrows", "-c", ".maxrows 5", "-c", ".maxrows", "-c", ".maxwidth"},
     "",
     "current max rows: 40\ncurrent max rows: 5\ncurrent max rows: 0\n",
     "",
     0},
    {"changes",
     {"-csv", "-noheader"},
     "CREATE TABLE t(i INT);\n.changes on\nINSERT INTO t VALUES (1), (2);\nDELETE FROM t;\n",
     "changes:   2   total_changes: 2\nchanges:   2   total_changes: 4\n",
     "",
     0},
    {"prefixes_with_minimum_lengths",
     {"-csv", "-c", ".h off", "-c", ".pri x", "-c", ".null n", "-c", "SELECT NULL AS a"},
     "",
     "x\nn\n",
     "",
     0},
    {"too_short_prefix",
     {"-c", ".b on"},
     "",
     "",
     "Unknown Command Error: Unrecognized command 'b'\n\nDid you mean: \".bail\", \".binary\", "
     "\".cd\", \".changes\", \".columns\"\nRun '.help' for more information.\n",
     1},
    // What was typed is measured without its dot against names with theirs;
    // equals in name order, the nearest always, the others up to 5 away.
    {"suggestions_for_unknown_commands",
     {},
     ".ch on\n.nosuch\n.zzzz\n.keywordcode red\n",
     "",
     "Unknown Command Error: Unrecognized command 'ch'\n\nDid you mean: \".cd\", \".changes\", "
     "\".columns\", \".comment\", \".constant\"\nRun '.help' for more information.\n"
     "Unknown Command Error: Unrecognized command 'nosuch'\n\nDid you mean: \".schema\"\nRun "
     "'.help' for more information.\n"
     "Unknown Command Error: Unrecognized command 'zzzz'\n\nDid you mean: \".cd\"\nRun "
     "'.help' for more information.\n"
     "Unknown Command Error: Unrecognized command 'keywordcode'\n\nDid you mean: "
     "\".keyword\"\nRun '.help' for more information.\n",
     1},
    {"help_pattern_and_no_match",
     {"-c", ".help tim", "-c", ".help zzz"},
     "",
     ".timer on|off    Turn SQL timer on or off\nNothing matches 'zzz'\n",
     "",
     0},
    {"cosmetic_commands_accepted",
     {"-csv", "-noheader", "-c", ".highlight off", "-c", ".prompt 'x> '", "-c", ".binary on", "-c",
      "SELECT 1"},
     "",
     "1\n",
     "",
     0},
    {"deprecated_colour_commands_set_a_colour",
     {"-csv", "-noheader"},
     ".keyword red\n.error\n.comm blue bold\n.cont_sel red\nSELECT 1;\n",
     "1\n",
     "WARNING: .keyword [COLOR] will be removed in a future release, use .render_color keyword "
     "red instead\n"
     "Invalid Command Error: Invalid usage of command '.error'\n\nUsage: '.error ?COLOR?'\n"
     "Invalid Command Error: Invalid usage of command '.comm'\n\nUsage: '.comment ?COLOR?'\n"
     "WARNING: .cont_sel [COLOR] will be removed in a future release, use .render_color "
     "cont_sel red instead\n"
     "Unknown element 'cont_sel', supported options: error, keyword, numeric_constant, "
     "string_constant, line_indicator, database_name, schema_name, table_name, column_name, "
     "column_type, numeric_value, string_value, temporal_value, null_value, footer, layout, "
     "startup_text, startup_version, continuation, continuation_selected, bracket, comment, "
     "suggestion_catalog_name, suggestion_schema_name, suggestion_table_name, "
     "suggestion_column_name, suggestion_file_name, suggestion_directory_name, "
     "suggestion_function_name, suggestion_setting_name, table_layout, view_layout, "
     "primary_key_column, prompt, error_emphasis, error_suggestion, log_trace, log_debug, "
     "log_info, log_warning, none\n",
     1},
    {"getenv",
     {"-csv", "-noheader", "-c",
      "SELECT getenv('PATH'), getenv('NO_SUCH_VARIABLE') = '', getenv(NULL) IS NULL"},
     "",
     "/usr/bin:/bin,true,true\n",
     "",
     0},
    {"read_cd_log",
     {"-csv", "-noheader", "-c", ".cd sub", "-c", ".read s.sql", "-c", ".log made.log", "-c",
      "SELECT count(*) FROM glob('made.log')"},
     "",
     "7\n1\n",
     "",
     0,
     {{"sub/s.sql", "SELECT 7;\n"}}},
    {"cd_missing", {"-c", ".cd nowhere"}, "", "", "Cannot change to directory \"nowhere\"\n", 1},
    // Options are checked before anything is printed; a word with a dash
    // that a command does not know is refused, or taken as it takes others.
    {"dump_unknown_option",
     {},
     "CREATE TABLE t(a INT);\n.dump t --data-only\n.dump -newlines t\n",
     "BEGIN TRANSACTION;\nCREATE TABLE t(a INTEGER);;\nCOMMIT;\n",
     "Unknown option \"--data-only\" on \".dump\"\n",
     1},
    {"schema_two_patterns",
     {},
     "CREATE TABLE t(a INT);\n.schema -x\n.schema t -x\n.schema t --indent\n",
     "CREATE TABLE t(a INTEGER);;\n",
     "Usage: .schema ?--indent? ?LIKE-PATTERN?\n",
     1},
    {"import_single_dash_options",
     {"-csv", "-noheader", "-c", ".import -delim ; -csv d.txt t", "-c", "SELECT * FROM t", "-c",
      ".import -x d.txt t"},
     "",
     "1,2\nERROR: missing TABLE argument. Usage:\n" + std::string(kImportHelp),
     "",
     1,
     {{"d.txt", "a;b\n1;2\n"}}},
    {"output_malformed",
     {"-list"},
     ".output --nosuch\n.once a.txt b.txt\n.output -bom\n.once\nSELECT 1 AS a;\n",
     // .once without a FILE is .output: the next results go to stdout.
     "ERROR: unknown option: \"--nosuch\".  Usage:\n" + std::string(kOutputHelp) +
         "ERROR: extra parameter: \"b.txt\".  Usage:\n" + std::string(kOnceHelp) +
         "\xEF\xBB\xBF"
         "a\n1\n",
     "",
     1},
    // Booleans: on/yes/off/no in any case, or unsigned decimal or 0x digits
    // kept in 32 bits; "true", signs and other text warn and count as off.
    {"boolean_words_and_numbers",
     {"-list",         "-c", ".headers 0x10",       "-c",
      "SELECT 1 AS a", "-c", ".headers 4294967296", "-c",
      "SELECT 2 AS a", "-c", ".headers true",       "-c",
      ".headers 08",   "-c", "SELECT 3 AS a",       "-c",
      ".headers -1",   "-c", ".headers 0x1g",       "-c",
      "SELECT 4 AS a"},
     "",
     "a\n1\n2\na\n3\n4\n",
     "ERROR: Not a boolean value: \"true\". Assuming \"no\".\nERROR: Not a boolean value: "
     "\"-1\". Assuming \"no\".\nERROR: Not a boolean value: \"0x1g\". Assuming \"no\".\n",
     0},
};
// Quoting decides about escapes: in double quotes \t becomes a tab, in single quotes it stays as
// typed, and without quotes e\x41 loses just the backslash. For booleans, 4294967296 is two to the
// power 32 and leaves 0 in 32 bits, so headers go off, while 08 is read as decimal 8 and turns
// them on. The getenv row needs a run whose PATH is exactly /usr/bin:/bin, not the tester's own.
// The help texts are wrapped in std::string because two character arrays cannot be joined with +.
INSTANTIATE_TEST_SUITE_P(DotCommands, DriverTest, ::testing::ValuesIn(kDotCommands), CaseName);

// Settings for a terminal (pager, prompt, highlighting, number separators)
// are kept, reported and checked even though no terminal is in use.
const Case kTerminalSettings[] = {
    {"pager_reports_its_state",
     {"-c", ".pager", "-c", ".pager on", "-c", ".pager", "-c", ".pager off", "-c", ".pager", "-c",
      ".pager set_row_threshold 7", "-c", ".pager automatic", "-c", ".pager"},
     "",
     "Pager mode: automatic\nTrigger pager when rows exceed 50 or result set is wider than "
     "terminalPager command: \nPager mode: on\nPager command: less -SRX\nPager mode: off\n"
     "Pager command: less -SRX\nPager mode: automatic\nTrigger pager when rows exceed 7 or "
     "result set is wider than terminalPager command: less -SRX\n",
     "",
     0},
    {"pager_command_and_bad_use",
     {"-c", ".pager 'cat -v'", "-c", ".pager", "-c", ".pager set_column_threshold 3"},
     "",
     "Pager mode: automatic\nTrigger pager when rows exceed 50 or result set is wider than "
     "terminalPager command: cat -v\n",
     "Invalid Command Error: Invalid usage of command '.pager'\n\nUsage: '.pager OPTIONS'\n",
     1},
    {"prompt_parse_errors",
     {},
     ".prompt 'D {color:red}x{setting:current_schema}' 'unchecked {'\n.prompt {\n.prompt "
     "'a\\'\n.prompt {yyy}\n.prompt {sql}\n.prompt '{a{b}}'\n"
     ".prompt '{setting:xx}'\n.prompt '{max_length:x}'\n",
     "",
     "Invalid Input Error: Failed to parse prompt \"{\" - unterminated bracket or escape\n"
     "Invalid Input Error: Failed to parse prompt \"a\\\" - unterminated bracket or escape\n"
     "Invalid Input Error: Unknown bracket type yyy\n"
     "Invalid Input Error: sql requires a parameter\n"
     "Invalid Input Error: Unknown bracket type a{b\n"
     "Invalid Input Error: unsupported setting \"xx\" for setting, supported values: "
     "current_database, current_schema, current_database_and_schema, memory_limit, "
     "memory_usage, swap_usage, swap_max, bytes_written, bytes_read\n"
     "Invalid Error: stoull\n",
     1},
    {"prompt_unknown_color",
     {"-c", ".prompt '{color:redXX}'"},
     "",
     "",
     "Invalid Input Error: Unknown highlighting color 'redXX'\n\nDid you mean: \"red\", "
     "\"red1\", \"red3\", \"red4\"\nRun '.display_colors' for a list of available colors.\n\n",
     1},
    {"highlight_colors_errors",
     {},
     ".highlight_colors column_name BrightRed BOLD\n.highlight_colors nothing red\n"
     ".highlight_color column_name red blinking\n.highlight_colors column_name\n"
     ".highlight_mode sepia\n",
     "",
     "Unknown element 'nothing', supported options: error, keyword, numeric_constant, "
     "string_constant, line_indicator, database_name, schema_name, table_name, column_name, "
     "column_type, numeric_value, string_value, temporal_value, null_value, footer, layout, "
     "startup_text, startup_version, continuation, continuation_selected, bracket, comment, "
     "suggestion_catalog_name, suggestion_schema_name, suggestion_table_name, "
     "suggestion_column_name, suggestion_file_name, suggestion_directory_name, "
     "suggestion_function_name, suggestion_setting_name, table_layout, view_layout, "
     "primary_key_column, prompt, error_emphasis, error_suggestion, log_trace, log_debug, "
     "log_info, log_warning, none\n"
     "Unknown intensity 'blinking', supported options: standard, bold, underline\n"
     "Invalid Command Error: Invalid usage of command '.highlight_colors'\n\nUsage: "
     "'.highlight_colors OPTIONS'\n"
     "Invalid Command Error: Invalid usage of command '.highlight_mode'\n\nUsage: "
     "'.highlight_mode mixed|dark|light'\n",
     1},
    // Unknown colours: the five names whose start is nearest by insertions
    // and deletions, alphabetical among equals, the others only when close.
    {"unknown_color_suggestions",
     {},
     ".highlight_colors keyword x\n.comment Redd\n.keyword reddddddd\n.error 'dark red'\n",
     "",
     "Unknown highlighting color 'x'\n\nDid you mean: \"aquamarine1\", \"aquamarine2\", "
     "\"aquamarine3\", \"black\", \"blue\"\nRun '.display_colors' for a list of available "
     "colors.\n\n"
     "WARNING: .comment [COLOR] will be removed in a future release, use .render_color comment "
     "Redd instead\n"
     "Unknown highlighting color 'Redd'\n\nDid you mean: \"red\", \"red1\", \"red3\", "
     "\"red4\", \"dodgerblue1\"\nRun '.display_colors' for a list of available colors.\n\n"
     "WARNING: .keyword [COLOR] will be removed in a future release, use .render_color "
     "keyword reddddddd instead\n"
     "Unknown highlighting color 'reddddddd'\n\nDid you mean: \"red\"\nRun '.display_colors' "
     "for a list of available colors.\n\n"
     "WARNING: .error [COLOR] will be removed in a future release, use .render_color error "
     "dark red instead\n"
     "Unknown highlighting color 'dark red'\n\nDid you mean: \"darkred1\", \"darkred2\", "
     "\"darkgreen\", \"red\"\nRun '.display_colors' for a list of available colors.\n\n",
     1},
    // A bare separator command prints the byte set, NUL when there is none.
    {"separators_reported",
     {"-c", ".thousand_sep", "-c", ".thousand_sep space", "-c", ".thousand_sep", "-c",
      ".decimal_sep ,", "-c", ".decimal_sep", "-c", ".decimal_sep none", "-c", ".decimal_sep"},
     "",
     std::string("current thousand separator: \0\n", 30) +
         "current thousand separator:  \ncurrent decimal separator: ,\n" +
         std::string("current decimal separator: \0\n", 29),
     "",
     0},
};
// Rows without arguments send their commands on standard input, where a failure does not stop the
// rest, so one row can collect many messages, in the order of its lines. A prompt bracket ends at
// the first closing brace, hence {a{b}} is looked up as a{b, and the second argument of .prompt is
// not parsed, since 'unchecked {' brings no error. The expected separator texts carry their
// lengths because they contain a NUL: 28 characters, the NUL and the newline make 30, and the
// decimal one is a character shorter.
INSTANTIATE_TEST_SUITE_P(TerminalSettings, DriverTest, ::testing::ValuesIn(kTerminalSettings),
                         CaseName);

// The engine's log entries print before the result of the statement that
// logged them, each message once; warnings by default, more on request.
constexpr char kArrowMessage[] =
    "Deprecated lambda arrow (->) detected. Please transition to the new lambda syntax, i.e.., "
    "lambda x, i: x + i, before DuckDB's next release.\nUse SET "
    "lambda_syntax='ENABLE_SINGLE_ARROW' to revert to the deprecated behavior.\nFor more "
    "information, see https://duckdb.org/docs/stable/sql/functions/lambda.html.\n";

// Log entries are expected on standard output, in front of the result, and not on standard error.
// The message is printed for the first arrow alone: the second command holds two more lambdas with
// arrows and prints just its result. With warnings_as_errors the same text arrives as an error
// instead, the query gives no result and the status is 1.
const Case kEngineLog[] = {
    {"warning_once_before_the_result",
     {"-list", "-noheader", "-c", "SELECT list_transform([1], x -> x)", "-c",
      "SELECT list_filter([1, 2], y -> y > 1), list_filter([3], z -> z > 1)"},
     "",
     std::string("WARNING:\n") + kArrowMessage + "\n[1]\n[2]|[3]\n",
     "",
     0},
    {"warnings_as_errors",
     {"-list", "-noheader", "-c", "SET warnings_as_errors = true", "-c",
      "SELECT list_transform([1], x -> x)"},
     "",
     "",
     std::string("Invalid Input Error: ") + kArrowMessage,
     1},
    {"painted_when_results_are_highlighted",
     {"-list", "-noheader", "-c", ".highlight_results on", "-c",
      "SELECT list_transform([1], x -> x)"},
     "",
     std::string("\x1b[90mWARNING:\n\x1b[00m\x1b[90m") + kArrowMessage + "\n\x1b[00m[1]\n",
     "",
     0},
    {"trace_entries_on_request",
     {"-list", "-noheader", "-c",
      "CALL enable_logging('FileSystem', level = 'trace', storage = 'shell_log_storage')", "-c",
      "COPY (SELECT 1) TO 'out.csv' (USE_TMP_FILE false)"},
     "",
     "WARNING:\nThe logging settings have been changed so you may lose warnings printed in the "
     "CLI.\nTo continue printing warnings to the console, set storage='shell_log_storage'.\nFor "
     "more info see https://duckdb.org/docs/stable/operations_manual/logging/overview.\n\n"
     "TRACE:\n{\"fs\":\"LocalFileSystem\",\"path\":\"out.csv\",\"op\":\"OPEN\"}\n\n"
     "TRACE:\n{\"fs\":\"LocalFileSystem\",\"path\":\"out.csv\",\"op\":\"WRITE\",\"bytes\":"
     "\"4\",\"pos\":\"0\"}\n\n"
     "TRACE:\n{\"fs\":\"LocalFileSystem\",\"path\":\"out.csv\",\"op\":\"CLOSE\"}\n\n",
     "",
     0},
};
// In the trace row the file is written under its own name because USE_TMP_FILE is false; otherwise
// DuckDB may write to a temporary name and rename it, and the logged path would differ. The 4
// bytes are the header line and the value line, each a 1 and a newline. The enable_logging call
// itself brings up the warning about changed settings first.
INSTANTIATE_TEST_SUITE_P(EngineLog, DriverTest, ::testing::ValuesIn(kEngineLog), CaseName);

// .open --sql: the database file is the one value a query returns.
const Case kOpenSql[] = {
    {"opens_the_file_named",
     {"-list", "-c", ".open -sql \"SELECT 'named' || '.db'\"", "-c",
      "SELECT database_name FROM duckdb_databases() WHERE NOT internal"},
     "",
     "database_name\nnamed\n",
     "",
     0},
    {"file_before_the_query_wins",
     {"-list", "-c", ".open first.db --sql \"SELECT 'second.db'\"", "-c",
      "SELECT database_name FROM duckdb_databases() WHERE NOT internal"},
     "",
     "database_name\nfirst\n",
     "",
     0},
    {"errors",
     {},
     ".open --sql\n.open -sql 'SELECT 1' -sql 'SELECT 2'\n.open -sql 'SELECT 1' x.db\n"
     ".open -sql 'SELECT 1, 2'\n.open -sql 'SELECT * FROM range(2)'\n"
     ".open -sql 'SELECT 1 WHERE false'\n.open -sql 'SELECT NULL'\n.open -sql selec\n"
     ".open -bogus\n",
     "",
     "Error: missing SQL query after --sql\n"
     "Error: --sql provided multiple times\n"
     "Error: cannot use both --sql and a FILE argument\n"
     "Error: --sql query returned multiple columns, expected single value\n"
     "Error: --sql query returned multiple rows, expected single value\n"
     "Error: --sql query returned no rows, expected single value\n"
     "Error: --sql query returned a null value\n"
     "Error: failed to evaluate --sql query 'selec': Parser Error: syntax error at or near "
     "\"selec\"\n\nLINE 1: selec\n        ^\n"
     "unknown option: -bogus\n",
     1},
};
// The rows prove which file was opened by asking for the database's name, which DuckDB takes from
// the file: named.db is attached as named. Order matters when both a FILE and a query are given: a
// FILE in front wins without a message, a FILE behind the query is an error. The query has to
// return one column, one row and a value that is not NULL, and each way of missing that has its
// own text.
INSTANTIATE_TEST_SUITE_P(OpenSql, DriverTest, ::testing::ValuesIn(kOpenSql), CaseName);

// .bail off in force keeps a failure from ending a start-up file or the run,
// and from counting in the exit status, except on standard input and in -f
// files; .bail on after a failure ends the input at once.
const Case kBailOff[] = {
    {"inside_the_init_file",
     {"-init", "start.sql", "-list", "-noheader"},
     "SELECT 'reached';\n",
     "after\nreached\n",
     "-- Loading resources from start.sql\nParser Error: syntax error at or near \"selec\"\n\n"
     "LINE 1: selec 42;\n        ^\n",
     0,
     {{"start.sql", ".bail off\nselec 42;\n.print after\n"}}},
    {"turned_on_again_after_a_failure",
     {"-init", "start.sql", "-list", "-noheader", "-c", "SELECT 2"},
     "",
     "",
     "-- Loading resources from start.sql\nParser Error: syntax error at or near \"selec\"\n\n"
     "LINE 1: selec 42;\n        ^\n"
     "Encountered errors while executing init file \"start.sql\". Exiting.\n",
     1,
     {{"start.sql", ".bail off\nselec 42;\n.bail on\nSELECT 1;\n"}}},
    {"commands_go_on_and_do_not_count",
     {"-list", "-noheader", "-cmd", ".bail off", "-c", "SELECT error('x')", "-c", "SELECT 6"},
     "",
     "6\n",
     "Invalid Input Error: x\n",
     0},
    {"stdin_bail_on_after_a_failure",
     {"-list", "-noheader"},
     "selec;\n.bail on\nSELECT 1;\n",
     "",
     "Parser Error: syntax error at or near \"selec\"\n\nLINE 1: selec;\n        ^\n",
     1},
};
// In the second row "selec 42" is passed over while .bail off holds, and .bail on then ends the
// file as if the failure had just happened: SELECT 1 is not reached, the init message appears and
// -c does not run. In the first row the setting stays off, so the file goes on, standard input is
// read and the status is 0. The same failure typed on standard input would give 1.
INSTANTIATE_TEST_SUITE_P(BailOff, DriverTest, ::testing::ValuesIn(kBailOff), CaseName);

// Safe mode: no file access from SQL, settings locked, file commands refused.
const Case kSafeMode[] = {
    {"getenv_refused",
     {"-safe", "-c", "SELECT getenv('PATH')"},
     "",
     "",
     "Binder Error: getenv is disabled through configuration\n",
     1},
    {"sql_file_access_refused",
     {"-safe", "-c", "COPY (SELECT 1) TO 'x.csv'"},
     "",
     "",
     "Permission Error: Cannot access file \"x.csv\" - file system operations are disabled by "
     "configuration\n",
     1},
    {"settings_locked",
     {"-safe", "-c", "SET enable_external_access = true"},
     "",
     "",
     "Invalid Input Error: Cannot change configuration option \"enable_external_access\" - the "
     "configuration has been locked\n",
     1},
    {"dot_safe_mode_at_once",
     {"-csv", "-noheader", "-c", "SELECT getenv('PATH')", "-c", ".safe_mode", "-c",
      "SELECT getenv('PATH')"},
     "",
     "/usr/bin:/bin\n",
     "Binder Error: getenv is disabled through configuration\n",
     1},
    {"read_refused",
     {"-safe", "-c", ".read s.sql"},
     "",
     "",
     ".read cannot be used in -safe mode\n",
     1},
    {"import_refused",
     {"-safe", "-c", ".import a.csv t"},
     "",
     "",
     ".import cannot be used in -safe mode\n",
     1},
    {"open_refused",
     {"-safe", "-c", ".open x.db"},
     "",
     "",
     ".open cannot be used in -safe mode\n",
     1},
    {"output_refused",
     {"-safe", "-c", ".output x.txt"},
     "",
     "",
     ".output/.once/.excel cannot be used in -safe mode\n",
     1},
    {"cd_refused", {"-safe", "-c", ".cd /"}, "", "", ".cd cannot be used in -safe mode\n", 1},
    {"log_refused", {"-safe", "-c", ".log x"}, "", "", ".log cannot be used in -safe mode\n", 1},
    {"shell_refused",
     {"-safe", "-c", ".sh ls"},
     "",
     "",
     ".sh/.system cannot be used in -safe mode\n",
     1},
    {"file_option_still_runs",
     {"-safe", "-csv", "-noheader", "-f", "s.sql"},
     "",
     "1\n",
     "",
     0,
     {{"s.sql", "SELECT 1;\n"}}},
};
// Safe mode can begin in the middle of a run: getenv answers before .safe_mode and is refused in
// the next command. An -f file named on the command line still runs, while .read of the same name
// is refused from inside. The .sh row gets the safe mode message and not the one about starting
// other programs, so that check comes first.
INSTANTIATE_TEST_SUITE_P(SafeMode, DriverTest, ::testing::ValuesIn(kSafeMode), CaseName);

// -help takes its turn among the other arguments, as -version does in the options table, so a
// result printed before it leads the output and the prefix check below has to begin with that 1.
TEST(DriverHelp, ListsEveryOptionAsPlainText) {
  std::string dir = MakeTempDir();
  Outcome help =
      RunDuckdb({"-csv", "-noheader", "-c", "SELECT 1", "-help", "-c", "SELECT 2"}, "", dir);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  // Earlier commands run first; nothing after -help runs.
  EXPECT_EQ(help.out.rfind("1\nUsage: " + kProgram +
                               " [OPTIONS] FILENAME [SQL]\n\n"
                               "FILENAME is the name of a DuckDB database. A new database is "
                               "created\nif the file does not previously exist.\n\nOPTIONS:\n"
                               "  -ascii                  set output mode to 'ascii'\n"
                               "  -bail                   stop after hitting an error\n",
                           0),
            0u)
      << help.out;
  // A result of SELECT 2 would stand on a line of its own, so the digit is searched with a newline
  // on both sides; a bare 2 could turn up in the help text itself.
  EXPECT_EQ(help.out.find("\n2\n"), std::string::npos);
  // The escape byte starts every terminal colour sequence, so its absence covers all colours at
  // once.
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << "no colour codes";
  // A sample of the options. The entries with a description and a newline pin the wording and the
  // column, while the short ones ask just for the name after two blanks. Each failure prints the
  // entry that was not found.
  for (const char* line :
       {"  -storage-version VER    database storage compatibility version to use. Default: "
        "'v0.10.0'\n",
        "  -c COMMAND              run \"COMMAND\" and exit\n",
        "  -html                   set output mode to HTML\n", "  -no-init", "  -safe",
        "  -unsigned", "  -ui", "  -interactive", "  -quote"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  // The options end the text: the dot-commands are .help's.
  EXPECT_TRUE(help.out.ends_with("  -version                show DuckDB version\n")) << help.out;
}

// .help: one line per command, the second column four cells after the
// longest first one, then where to read more; a pattern picks the commands
// starting with it and shows their options and notes too.
TEST(DriverHelp, DotHelpListsCommandsThenDetails) {
  // Each of the runs below asks for one form of .help in the same directory. None of them writes a
  // file, so they cannot disturb one another.
  std::string dir = MakeTempDir();
  Outcome all = RunDuckdb({"-c", ".help"}, "", dir);
  EXPECT_EQ(all.out.rfind(".bail on|off                             Stop after hitting an error.  "
                          "Default OFF\n",
                          0),
            0u)
      << all.out;
  // ".read_line_version linenoise|fallback" is the widest first cell with 37 characters, so its
  // description follows after four blanks, and ".bail on|off" with 12 characters is padded with 29
  // to reach the same column. A longer command line would move the whole column and change the
  // expected texts here.
  EXPECT_NE(all.out.find("\n.read_line_version linenoise|fallback    Sets the library"),
            std::string::npos);
  // The closing hints come after a blank line and belong to the plain list. The details at the end
  // of this test finish without them.
  EXPECT_TRUE(
      all.out.ends_with(".width NUM1 NUM2 ...                     Set minimum column "
                        "widths for columnar output\n\n"
                        "Run .help --all for extended information\n"
                        "Run .help shortcuts for keyboard shortcuts\n"))
      << all.out;

  // The whole output is compared, so the entry comes alone, without other commands and without the
  // closing hints.
  Outcome import = RunDuckdb({"-c", ".help import"}, "", dir);
  EXPECT_EQ(import.out, kImportHelp);
  // A malformed .import says what is wrong, then prints the same entry.
  Outcome missing = RunDuckdb({"-c", ".import data.csv"}, "", dir);
  EXPECT_EQ(missing.out, std::string("ERROR: missing TABLE argument. Usage:\n") + kImportHelp);
  EXPECT_EQ(missing.exit_code, 1);

  // With several matches the column is set by the widest of the commands chosen, not of the full
  // list: ".shell CMD ARGS..." has 18 characters, so both descriptions start after 22.
  Outcome starting = RunDuckdb({"-c", ".help sh"}, "", dir);
  EXPECT_EQ(starting.out,
            ".shell CMD ARGS...    Run CMD ARGS... in a system shell\n"
            ".show                 Show the current values for various settings\n");
  // One dash is accepted here, where the hint printed by .help spells the option with two.
  Outcome details = RunDuckdb({"-c", ".help -all"}, "", dir);
  EXPECT_NE(details.out.find("\n    set_[row|column]_threshold THRESHOLD    In automatic mode"),
            std::string::npos);
  // The text ends in the notes of .width, the last command of the list, with no hints behind them.
  EXPECT_TRUE(details.out.ends_with("  Negative values right-justify\n"));
}

// Runs one script over standard input, so that the state left by each command is what the next one
// meets: the open database, the imported tables and the place where results go.
TEST(DriverFiles, OpenOutputOnceAndImport) {
  std::string dir = MakeTempDir();
  // The third data row has a word where i holds numbers and a field too many. The import is
  // expected to leave that row out and keep the other three, which the sums below depend on.
  WriteFile(dir, "a.csv", "i,s\n1,x\n2,y\nbad,z,extra\n3,w\n");
  WriteFile(dir, "b.json", "[{\"i\": 10, \"s\": \"j\"}]");
  WriteFile(dir, "bad.db", "not a database, not at all, just some text that is long enough");
  // The script creates f.db, leaves it with a bare .open and comes back to it, which shows that
  // the table kept was stored in the file. It then imports, redirects output twice, and ends with
  // three failures and one more query, to see that a failure on standard input does not stop what
  // follows.
  Outcome run = RunDuckdb(
      {"-csv", "-noheader"},
      ".open --new f.db\nCREATE TABLE kept(v INT);\n.open\n"
      "SELECT count(*) FROM duckdb_tables();\n.open f.db\nSELECT count(*) FROM kept;\n"
      ".import a.csv t\n.import b.json t\n.import --csv a.csv \"odd name\"\n"
      "SELECT sum(i), string_agg(s, '' ORDER BY i) FROM t;\nSELECT count(*) FROM \"odd name\";\n"
      ".once once.txt\nSELECT 'once';\nSELECT 'after';\n.output all.txt\nSELECT 'a';\n"
      "SELECT 'b';\n.output\n.import missing.csv t\n.import a.csv\n.open bad.db\n"
      "SELECT 'still' || ' here';\n",
      dir);
  // The first 0 counts the tables after the bare .open, the second the rows of kept. 16 is 1 + 2 +
  // 3 from the CSV plus 10 from the JSON file, and ordering by i gives x, y, w, j. 3 is the CSV
  // imported again under a quoted name. The missing TABLE message appears here because malformed
  // .import lines report on standard output.
  const std::string start =
      "0\n0\n16,xywj\n3\nafter\nERROR: missing TABLE argument. Usage:\n.import ";
  // Comparing a piece of equal length, and not just testing for the prefix, lets a failure show
  // both texts side by side.
  EXPECT_EQ(run.out.substr(0, start.size()), start) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nstill here\n")) << run.out;
  // .once covers one result, so "after" went to standard output again. .output stays until the
  // bare .output, so all.txt holds both a and b.
  EXPECT_EQ(ReadFile(dir + "/once.txt"), "once\n");
  EXPECT_EQ(ReadFile(dir + "/all.txt"), "a\nb\n");
  // A failed import reports on standard error, unlike the malformed one. Just the beginning is
  // compared, as the engine adds more after it.
  EXPECT_EQ(run.err.rfind("Failed To Import Error: Failed to import from file 'missing.csv'\n\n"
                          "IO Error: No files found that match the pattern \"missing.csv\"",
                          0),
            0u)
      << run.err;
  // The message gives the path with its directory, which changes from run to run, so the search
  // starts at the last slash.
  EXPECT_NE(run.err.find("/bad.db\" exists, but it is not a valid DuckDB database file!\n"),
            std::string::npos)
      << run.err;
  // The last query succeeds, yet the status still tells of the failures before it.
  EXPECT_EQ(run.exit_code, 1);
}

// Runs the program with the given standard descriptors closed; its exit code.
int RunWithClosed(const std::vector<int>& closed, const std::vector<std::string>& args,
                  const std::string& dir) {
  // From here two processes run the same code. The child must leave by execv or _exit and must not
  // return, or it would carry on with the remaining tests as a second copy of the test program.
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit would
    // run and write a second time. 127 is the status shells use for a command that could not be
    // run, and it fails the check for 0 in the caller.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null_fd = open("/dev/null", O_RDWR);
    // All three descriptors point to /dev/null first, so the ones that stay open neither read the
    // tester's input nor mix into the test's output.
    for (int fd = 0; fd <= 2; fd++) dup2(null_fd, fd);
    close(null_fd);
    // The chosen ones are closed last, after null_fd, so nothing opened in between can take up
    // their numbers before the program starts.
    for (int fd : closed) close(fd);
    // execv wants an array of char* that ends in a null pointer, though it does not change the
    // strings, hence the casts. The pointers refer to kProgram and args, which stay alive until
    // the program replaces this process.
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one; it means that a
  // signal ended the program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With a standard descriptor closed, the database file must not take its
// number: what the program prints would be written into the database.
TEST(ClosedStandardDescriptors, NeverReachTheDatabaseFile) {
  // open returns the lowest free number. With 1 closed, the first file the program opens would
  // become its standard output unless that number is filled beforehand; the sets cover single gaps
  // as well as neighbouring ones.
  const std::vector<std::vector<int>> cases = {{1}, {1, 2}, {0, 1, 2}, {2}};
  for (const auto& closed : cases) {
    std::string dir = MakeTempDir();
    // The second command prints 500 rows after the table is made, so there is plenty of output to
    // land in c.db if the file had been given number 1.
    int code = RunWithClosed(
        closed,
        {"c.db", "-c", "CREATE TABLE t AS SELECT 42 AS a", "-c", "SELECT 'x' FROM range(500)"},
        dir);
    EXPECT_EQ(code, 0) << "closed " << closed.size() << " from " << closed[0];
    // A second run, with its descriptors in order, reads the file back. A damaged database would
    // fail to open or lose the 42, and the error text is then shown with the failure.
    Outcome read = RunDuckdb({"c.db", "-csv", "-noheader", "-c", "SELECT a FROM t"}, "", dir);
    EXPECT_EQ(read.out, "42\n") << read.err;
  }
}

// Whether process `pid` has a handler for SIGINT (its SigCgt mask).
bool CatchesSigint(pid_t pid) {
  // /proc is a Linux interface, so these two helpers and the signal tests work there alone.
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      // substr(7) cuts off "SigCgt:" and stoull skips the tab before the hexadecimal digits.
      // Signal n has bit n - 1, so SIGINT, number 2, is bit 1: a mask of 4002 in hexadecimal gives
      // 1 after the shift and the test of the lowest bit.
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGINT - 1)) & 1;
    }
  }
  // Without the line the answer is no, which makes the caller wait and look again.
  return false;
}

// The user and system clock ticks process `pid` has used so far.
long CpuTicks(pid_t pid) {
  // The file is a single line of fields separated by blanks. The second is the program's name in
  // parentheses, which may itself contain blanks and parentheses, so counting has to begin behind
  // the last closing one.
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // No parenthesis means there is nothing to read; 0 ticks then counts as no progress.
  if (stat.rfind(')') == std::string::npos) return 0;
  // The 2 steps over the parenthesis and the blank after it, onto field 3, the process state.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // i is the number of the field as /proc counts them, which is why it starts at 3: 14 is user
  // time and 15 system time, both in clock ticks. If the line ends early, the missing times stay
  // 0.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Runs the program on a long query with SIGINT ignored as it starts (as
// under nohup), sends `sig` once it catches SIGINT and has used `busy_ticks`
// of CPU, and returns the wait status (-1: it did not end).
int SignalDuringQuery(int sig, long busy_ticks, const std::string& dir) {
  // The parent keeps the child's number to watch it, to signal it and to collect its status. The
  // child sets up its descriptors and becomes the program.
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec, whereas a handler would be reset to the
    // default. The program therefore starts deaf to SIGINT and reacts to it only if it installs a
    // handler of its own.
    signal(SIGINT, SIG_IGN);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    // Standard error goes to a file, which the test reads after the program has ended, so no pipe
    // has to be emptied meanwhile. O_TRUNC clears what an earlier call in the same directory left
    // there.
    int err_fd = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, 2);
    // The range has a million million rows, so the query is still busy when the signal comes. The
    // argument list of execl must end in a null pointer of type char*, hence the cast.
    execl(kProgram.c_str(), kProgram.c_str(), "-c", "SELECT count(*) FROM range(1000000000000) a",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Before it catches SIGINT the signal would be ignored, so wait for that;
  // a loaded machine starts the program slowly.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Both conditions must hold together. With busy_ticks 0 the second is true at once and the
  // signal goes out as soon as the handler is in place; with 30, at the usual 100 ticks a second,
  // the program has worked for about 0.3 seconds first. After 20 seconds the loop gives up and the
  // signal is sent anyway.
  while (!(CatchesSigint(pid) && CpuTicks(pid) >= busy_ticks) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, sig);
  // The program gets a new 20 seconds to end, however long the start took.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the clock; a
  // blocking call would hang the test if the signal had no effect.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught or ignored, so the blocking waitpid after it returns, and it also
      // collects the child so that no zombie is left.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // On Linux -1 counts neither as an exit nor as death by a signal, so the callers' ASSERT on
      // WIFEXITED or WIFSIGNALED fails for it.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This is the raw wait status; the callers take it apart with the W macros.
  return status;
}

// The two signals must end the program in different ways: after SIGINT it exits by itself with a
// status, after SIGTERM it dies of the signal.
TEST(DriverSignals, InterruptEndsTheQueryAndTerminateKills) {
  std::string dir = MakeTempDir();
  // SIGINT while the engine is still opening or the query is starting, and
  // once the query is under way: either way it ends the program quietly.
  for (long busy_ticks : {0L, 30L}) {
    int status = SignalDuringQuery(SIGINT, busy_ticks, dir);
    // WEXITSTATUS means something only after a normal exit, so this has to be an ASSERT. The tick
    // count in the message tells which of the two rounds went wrong.
    ASSERT_TRUE(WIFEXITED(status)) << status << " after " << busy_ticks << " ticks";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir + "/err"), "") << "the interrupt is not reported";
  }

  int status = SignalDuringQuery(SIGTERM, 30, dir);
  // Had the program caught SIGTERM and exited, WIFSIGNALED would be false, and WTERMSIG is defined
  // only when it is true.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace shell_test
