// Input as the program cuts it and output as it delivers it: statements split
// from scripts around comments, dot-commands in the first column only,
// .once and .output files, .changes, a closed output pipe, and data piped on
// standard input for SQL to read while the commands come from arguments.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "run_program.h"

namespace shell_test {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int exit_code;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScriptInputTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptInputTest, PrintsAndExits) {
  const Case& c = GetParam();
  std::string dir = MakeTempDir();
  // The same text as a -f file reads as standard input does.
  WriteFile(dir, "script.sql", c.input);
  Outcome got = RunDuckdb(c.args, c.input, dir);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.exit_code, c.exit_code);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

const char kHeaderedScript[] =
    "/*\n"
    " * header; with a semicolon\n"
    " */\n"
    "SELECT 1 AS a;\n"
    "-- only a comment;\n"
    "/* only; this */\n"
    "/*\n"
    "foo;\n"
    "*/\n"
    ".print dot\n"
    "SELECT 2 AS b; -- trailing;\n";

const Case kSplitting[] = {
    // A ';' inside a comment ends nothing; a chunk of comments alone runs
    // nothing, and a dot-command may follow it.
    {"comments_around_statements", {"-list"}, kHeaderedScript, "a\n1\ndot\nb\n2\n", "", 0},
    {"comments_around_statements_in_a_file",
     {"-list", "-f", "script.sql"},
     kHeaderedScript,
     "a\n1\ndot\nb\n2\n",
     "",
     0},
    // What is left at the end runs: an open block comment is not blank.
    {"unterminated_block_comment_at_the_end",
     {"-list"},
     "SELECT 1;\n/* never closed;\n",
     "1\n1\n",
     "Parser Error: unterminated /* comment at or near \"/* never closed;\"\n\n"
     "LINE 1: /* never closed;\n        ^\n",
     1},
    // Lines are joined by line breaks, with none after the last.
    {"unterminated_string_at_the_end",
     {"-list"},
     "SELECT 1;\nSELECT $$open;\n",
     "1\n1\n",
     "Parser Error: unterminated dollar-quoted string at or near \"$$open;\"\n\n"
     "LINE 1: SELECT $$open;\n               ^\n",
     1},
    // Only a '.' in the first column makes a dot-command.
    {"indented_dot_line_is_sql",
     {"-list"},
     "  .print hi\n",
     "",
     "Parser Error: syntax error at or near \".\"\n\nLINE 1: .print hi\n        ^\n",
     1},
    {"indented_dot_command_argument_is_sql",
     {"-c", "  .print hi"},
     "",
     "",
     "Parser Error: syntax error at or near \".\"\n\nLINE 1:   .print hi\n          ^\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Splitting, ScriptInputTest, ::testing::ValuesIn(kSplitting), CaseName);

const Case kOutput[] = {
    // A failed statement prints no count.
    {"changes_skip_a_failed_statement",
     {"-list"},
     ".changes on\nCREATE TABLE t(i INT);\nINSERT INTO t VALUES (1), (2);\n"
     "INSERT INTO t VALUES (nosuch);\nINSERT INTO t VALUES (3);\n",
     "changes:   0   total_changes: 0\nchanges:   2   total_changes: 2\n"
     "changes:   1   total_changes: 3\n",
     "Binder Error: Referenced column \"nosuch\" was not found because the FROM clause is "
     "missing\n\nLINE 1: INSERT INTO t VALUES (nosuch);\n                              ^\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Output, ScriptInputTest, ::testing::ValuesIn(kOutput), CaseName);

const Case kSettings[] = {
    // Each statement is echoed as it runs: as many characters of the text as
    // the statement has, from the text's start; a text that does not parse
    // is not echoed.
    {"echo_statement_by_statement",
     {"-list", "-echo"},
     "SELECT 1;  SELECT 22; SELECT 333;  -- c\nSELEC 4;\n",
     "SELECT 1\n1\n1\nSELECT 1;  \n22\n22\nSELECT 1;  SELECT \n333\n333\n",
     "Parser Error: syntax error at or near \"SELEC\"\n\nLINE 1: SELEC 4;\n        ^\n",
     1},
    // .mode column turns headers back on, unless -header or -noheader chose.
    {"column_mode_names_its_columns",
     {},
     ".headers off\n.mode column\nSELECT 1 AS a;\n",
     "a\n-\n1\n",
     "",
     0},
    {"column_mode_keeps_noheader", {"-noheader"}, ".mode column\nSELECT 1 AS a;\n", "1\n", "", 0},
    // ... until .headers undoes the option: .mode column then names columns.
    {"column_mode_after_headers_command",
     {"-header"},
     ".headers off\n.mode column\nSELECT 1 AS a;\n.headers off\nSELECT 2 AS b;\n",
     "a\n-\n1\n2\n",
     "",
     0},
    // -interactive greets and signs off around the script.
    {"interactive_banner",
     {"-interactive", "-list"},
     "SELECT 1;\n",
     "DuckDB v" BRINTEL_DUCKDB_VERSION " (" BRINTEL_DUCKDB_CODENAME
     ")\nEnter \".help\" for usage hints.\n1\n1\n\n",
     "",
     0},
    // A usage error names the command as it was typed.
    {"usage_error_names_the_typed_command",
     {},
     ".sh\n.header\n",
     "",
     "Invalid Command Error: Invalid usage of command '.sh'\n\nUsage: '.shell CMD ARGS...'\n"
     "Invalid Command Error: Invalid usage of command '.header'\n\nUsage: '.headers on|off'\n",
     1},
    // Terminal-only commands change nothing here, but check their arguments.
    {"terminal_commands_check_arguments",
     {},
     ".progress_bar --add x\n.progress_bar\n.read_line_version fallback\n.startup_text x\n"
     ".render_errors maybe\n",
     "",
     "Invalid Command Error: Invalid usage of command '.progress_bar'\n\nUsage: '.progress_bar "
     "OPTIONS'\nInvalid Command Error: Invalid usage of command '.startup_text'\n\nUsage: "
     "'.startup_text none|version|all'\nERROR: Not a boolean value: \"maybe\". Assuming \"no\".\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Settings, ScriptInputTest, ::testing::ValuesIn(kSettings), CaseName);

// .once holds for every SQL command of the command line after it, and ends
// with the first dot-command or script statement.
TEST(OutputFiles, OnceCoversEveryCommandLineStatement) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(
      {"-list", "-cmd", ".once out.txt", "-cmd", "SELECT 'cmd1'", "-cmd", "SELECT 'cmd2'"},
      "SELECT 'stdin1'; SELECT 'stdin1b';\nSELECT 'stdin2';\n", dir);
  EXPECT_EQ(got.out, "'stdin2'\nstdin2\n");
  EXPECT_EQ(ReadFile(dir + "/out.txt"),
            "'cmd1'\ncmd1\n'cmd2'\ncmd2\n'stdin1'\nstdin1\n'stdin1b'\nstdin1b\n");

  Outcome dot = RunDuckdb(
      {"-list", "-c", ".once dot.txt", "-c", ".print hello", "-c", "SELECT 'x'"}, "", dir);
  EXPECT_EQ(dot.out, "'x'\nx\n");
  EXPECT_EQ(ReadFile(dir + "/dot.txt"), "hello\n");
}

// Into a file, duckbox leaves out no row (even under .maxrows), unless
// .maxwidth asks for the terminal's limits.
TEST(OutputFiles, OutputFileGetsEveryDuckboxRow) {
  std::string dir = MakeTempDir();
  auto value_rows = [](const std::string& text) {
    size_t rows = 0;
    for (size_t at = 0; (at = text.find("│ ", at)) != std::string::npos; at++) {
      if (at == 0 || text[at - 1] == '\n') rows++;
    }
    return rows - 2;  // the name and type rows
  };
  Outcome all = RunDuckdb(
      {"-c", ".maxrows 2", "-c", ".output all.txt", "-c", "SELECT * FROM range(100) t(i)"}, "",
      dir);
  EXPECT_EQ(all.out, "");
  std::string file = ReadFile(dir + "/all.txt");
  EXPECT_EQ(value_rows(file), 100u) << file;
  EXPECT_NE(file.find(" 57 │\n"), std::string::npos) << file;

  Outcome limited = RunDuckdb(
      {"-c", ".maxwidth 80", "-c", ".output limited.txt", "-c", "SELECT * FROM range(100) t(i)"},
      "", dir);
  EXPECT_EQ(value_rows(ReadFile(dir + "/limited.txt")), 43u);  // 40 rows and 3 dot rows
}

// A reader that stops reading ends the program by SIGPIPE, with no message.
TEST(OutputPipes, ClosedPipeEndsTheProgramSilently) {
  std::string dir = MakeTempDir();
  for (const char* mode : {"-csv", "-json"}) {
    Outcome got = RunDuckdbPiped({mode, "-c", "FROM range(5000000)"}, "", dir, 1);
    EXPECT_EQ(got.signal, SIGPIPE) << mode;
    EXPECT_EQ(got.err, "") << mode;
  }
}

// With commands given as arguments, standard input is the data SQL reads
// as /dev/stdin, however many times the engine opens it.
TEST(StandardInputData, ReadBySqlWhenCommandsComeFromArguments) {
  std::string dir = MakeTempDir();
  std::string csv = "a,b\n";
  for (int i = 0; i < 5000; i++) csv += std::to_string(i) + ",x" + std::to_string(i) + "\n";
  Outcome count = RunDuckdbPiped(
      {"-list", "-c", "SELECT count(*), sum(a) FROM read_csv('/dev/stdin')"}, csv, dir);
  EXPECT_EQ(count.out, "count_star()|sum(a)\n5000|12497500\n");
  EXPECT_EQ(count.err, "");

  WriteFile(dir, "q.sql", "SELECT sum(a) AS s FROM read_json('/dev/stdin');\n");
  Outcome json =
      RunDuckdbPiped({"-csv", "-f", "q.sql"}, "[{\"a\": 1}, {\"a\": 2}, {\"a\": 39}]\n", dir);
  EXPECT_EQ(json.out, "s\n42\n");
  EXPECT_EQ(json.err, "");

  // Without commands, standard input is the script.
  Outcome script = RunDuckdbPiped({"-csv"}, "SELECT 7 AS seven;\n", dir);
  EXPECT_EQ(script.out, "seven\n7\n");
}

}  // namespace
}  // namespace shell_test
