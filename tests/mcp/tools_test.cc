/*
 * Checks how a tool call becomes a duckdb command line, without starting duckdb. The Prepare tests
 * build Tools from a Mode, a default database and whether writing is allowed, look a tool up with
 * Find, and compare the ToolCall that Prepare returns. A passthrough tool has its command line in
 * call.Args; the others have a template in method->spec.Args. The reading of a database out of raw
 * arguments and the tool list are checked on their own.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace brintel::mcp {
namespace {

// The database is the first argument that is neither an option nor an option's value. In "-csv
// -cmd .tables --init /i.sql x.db", -csv takes no value while -cmd and --init each take the next
// argument, which leaves x.db. A lone "-" counts as a database; "" means none was named.
TEST(DatabaseOfCommandLine, SkipsOptionsAndTheirValues) {
  struct Case {
    std::vector<std::string> args;
    std::string database;
  } cases[] = {
      {{"/d.db", "-c", "SELECT 1"}, "/d.db"},
      {{"-c", "SELECT 1", "/d.db"}, "/d.db"},
      {{"-csv", "-cmd", ".tables", "--init", "/i.sql", "x.db"}, "x.db"},
      {{"-separator", "/", "-nullvalue", "n", "-newline", "r", "-storage_version", "v1"}, ""},
      {{"-s", "/not-a-db"}, ""},
      {{"-"}, "-"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseOfCommandLine(c.args), c.database);
}

// What a call runs, by mode: read-only adds -readonly after a database file
// and -safe (and -readonly for a file) to duckdb_exec; :memory: stays writable.
TEST(Tools, PrepareAddsTheModesOptions) {
  struct Case {
    bool read_write;
    std::string database;  // --database
    std::string tool, arguments;
    std::vector<std::string> args;  // the template, or the verbatim arguments
    std::string db_param;
    // True for a database file in either mode, false for :memory: and when no database is named.
    bool opens_file;
  } cases[] = {
      {false,
       "",
       "duckdb_query",
       R"({"sql":"SELECT 1"})",
       {"${database}", "-box", "-c", "${sql}"},
       ":memory:",
       false},
      {false,
       "",
       "duckdb_query",
       R"({"database":"/d.db","sql":"SELECT 1"})",
       {"${database}", "-readonly", "-box", "-c", "${sql}"},
       "/d.db",
       true},
      {false,
       "/d.db",
       "duckdb_tables",
       R"({})",
       {"${database}", "-readonly", "-box", "-c", "SHOW ALL TABLES"},
       "/d.db",
       true},
      {false,
       "/d.db",
       "duckdb_schema",
       R"({"database":":memory:"})",
       {"${database}", "-no-stdin", "-cmd", ".schema"},
       ":memory:",
       false},
      {true,
       "/d.db",
       "duckdb_query_json",
       R"({"sql":"SELECT 1"})",
       {"${database}", "-json", "-c", "${sql}"},
       "/d.db",
       true},
      {false,
       "",
       "duckdb_exec",
       R"({"args":["/d.db","-c","SELECT 1"]})",
       {"-safe", "-readonly", "/d.db", "-c", "SELECT 1"},
       "",
       true},
      {false,
       "",
       "duckdb_exec",
       R"({"args":[":memory:","-c","SELECT 1"]})",
       {"-safe", ":memory:", "-c", "SELECT 1"},
       "",
       false},
      {true,
       "",
       "duckdb_exec",
       R"({"args":["/d.db","-c","SELECT 1"]})",
       {"/d.db", "-c", "SELECT 1"},
       "",
       true},
      {false, "", "duckdb_version", R"({})", {"-version"}, "", false},
  };
  // A database in the arguments wins over the mode's default: duckdb_schema with ":memory:" gets
  // no -readonly although the default is /d.db. With neither, :memory: is used.
  for (const Case& c : cases) {
    Tools tools(Mode{c.database, c.read_write});
    const Tool* tool = tools.Find(c.tool);
    ASSERT_NE(tool, nullptr) << c.tool;
    Result<ToolCall> got = tools.Prepare(*tool, c.arguments);
    ASSERT_TRUE(got.ok()) << c.tool << " " << c.arguments << ": " << got.error().message();
    // A passthrough method runs the caller's own list. For the others the template is compared,
    // with ${database} and ${sql} still unfilled.
    const bool passthrough = got->method->spec.Passthrough;
    EXPECT_EQ(passthrough ? got->call.Args : got->method->spec.Args, c.args)
        << c.tool << " " << c.arguments;
    if (!c.db_param.empty()) {
      EXPECT_EQ(got->call.Params->at("database"), c.db_param) << c.arguments;
    }
    EXPECT_EQ(got->opens_file, c.opens_file) << c.tool << " " << c.arguments;
  }
}

// A call whose authorization does not extend to writing runs in a
// read-write program exactly as the read-only program runs it.
TEST(Tools, PrepareWithoutWriteIsTheReadOnlyForm) {
  const Tools readWrite(Mode{"/d.db", true});
  const Tools readOnly(Mode{"/d.db", false});
  const std::pair<std::string, std::string> calls[] = {
      {"duckdb_query", R"({"sql":"CREATE TABLE t AS SELECT 1"})"},
      {"duckdb_tables", R"({"database":"/e.db"})"},
      {"duckdb_exec", R"({"args":["/d.db","-c","SELECT 1"]})"},
  };
  for (const auto& [name, arguments] : calls) {
    // The last argument says whether this call may write; left out, the program's mode decides.
    Result<ToolCall> limited = readWrite.Prepare(*readWrite.Find(name), arguments, false);
    Result<ToolCall> want = readOnly.Prepare(*readOnly.Find(name), arguments);
    Result<ToolCall> full = readWrite.Prepare(*readWrite.Find(name), arguments);
    ASSERT_TRUE(limited && want && full) << name;
    EXPECT_EQ(limited->method->spec.Args, want->method->spec.Args) << name;
    EXPECT_EQ(limited->call.Args, want->call.Args) << name;
    // Keeps the comparisons above from passing for nothing: if both modes gave the same command
    // line, `limited` would match whatever the flag did.
    EXPECT_NE(full->method->spec.Passthrough ? full->call.Args : full->method->spec.Args,
              want->method->spec.Passthrough ? want->call.Args : want->method->spec.Args)
        << name << ": the program's own mode writes";
  }
}

TEST(Tools, ListIsOneLineOfJsonWithoutDuckdbHelp) {
  for (bool rw : {false, true}) {
    Tools tools(Mode{"", rw});
    const std::string& list = tools.ListResult();
    EXPECT_TRUE(json::Valid(list));
    // The protocol has one message per line, so a newline here would split the answer in two.
    EXPECT_EQ(list.find('\n'), std::string::npos);
    EXPECT_EQ(list.find("duckdb_help"), std::string::npos);
    EXPECT_EQ(tools.All().size(), 10u);
    // Never required: the default database stands in.
    EXPECT_EQ(list.find(R"("required":["database")"), std::string::npos);
  }
}

}  // namespace
}  // namespace brintel::mcp
