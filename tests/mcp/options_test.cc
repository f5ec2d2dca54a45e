/*
 * Checks how command-line arguments become the MCP server's options, which combinations are
 * refused, and the exact text of each message. Most tests walk a table: they parse a row's
 * arguments, compare the outcome and the message, and look at the values where parsing succeeded.
 * Folder options pass through two stages, since the parser accepts any text and ConfineRequestOf
 * then checks the folders and turns them into read and write lists. The messages and the usage
 * text are compared whole, so a change of wording has to be made here too.
 */
#include "mcp/options.h"

#include <gtest/gtest.h>

namespace brintel::mcp {
namespace {

// Covers both ways to write a flag: one or two dashes, and the value after "=" or as the next
// argument. Messages name the flag with a single dash however it was typed, so "--max-chars ten"
// is reported as -max-chars.
TEST(ParseMcpOptions, FormsDefaultsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    FlagOutcome::Kind kind;
    std::string database;
    // Compared only in rows that parse, like the other two option columns; in the error rows the
    // value has no effect.
    int64_t max_chars;
    bool read_write;
    std::string message;
  } cases[] = {
      {{}, FlagOutcome::kOk, "", 50000, false, ""},
      {{"--database", "/d.db", "--max-chars=10", "--read-write"},
       FlagOutcome::kOk,
       "/d.db",
       10,
       true,
       ""},
      {{"-read-write=false", "-max-chars", "+7"}, FlagOutcome::kOk, "", 7, false, ""},
      // A boolean takes no separate value: what follows is not an option.
      {{"--read-write", "true", "--database", "/x"}, FlagOutcome::kOk, "", 50000, true, ""},
      {{"--read-write=maybe"},
       FlagOutcome::kError,
       "",
       50000,
       false,
       "invalid boolean value \"maybe\" for -read-write: parse error"},
      {{"--max-chars", "ten"},
       FlagOutcome::kError,
       "",
       50000,
       false,
       "invalid value \"ten\" for flag -max-chars: parse error"},
      {{"--max-chars", "0"},
       FlagOutcome::kError,
       "",
       0,
       false,
       "invalid value \"0\" for flag -max-chars: must be at least 1"},
      {{"--max-chars"},
       FlagOutcome::kError,
       "",
       50000,
       false,
       "flag needs an argument: -max-chars"},
      {{"--socket", "/s"},
       FlagOutcome::kError,
       "",
       50000,
       false,
       "flag provided but not defined: -socket"},
      {{"-h"}, FlagOutcome::kHelp, "", 50000, false, ""},
  };
  for (const Case& c : cases) {
    McpParse got = ParseMcpOptions(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.kind, c.kind) << what;
    // Checked for each row, so successful parses and -h must leave the message empty.
    EXPECT_EQ(got.message, c.message) << what;
    // After an error or a request for help the options are not looked at, since parsing may have
    // stopped halfway.
    if (c.kind == FlagOutcome::kOk) {
      EXPECT_EQ(got.options.database, c.database) << what;
      EXPECT_EQ(got.options.max_chars, c.max_chars) << what;
      EXPECT_EQ(got.options.read_write, c.read_write) << what;
    }
  }
}

TEST(ParseMcpOptions, HttpOptions) {
  // A repeatable flag adds to its list in the order given, and both spellings feed the same list.
  // The duration "90s" must come out as 90 seconds.
  McpParse ok = ParseMcpOptions({"--listen", "127.0.0.1:8080", "--allow-origin",
                                 "https://a.example", "--allow-origin=https://b.example",
                                 "--session-idle", "90s", "--max-sessions", "5"});
  ASSERT_EQ(ok.kind, FlagOutcome::kOk) << ok.message;
  EXPECT_EQ(ok.options.http.listen, "127.0.0.1:8080");
  EXPECT_EQ(ok.options.http.allow_origins,
            (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(ok.options.http.session_idle, std::chrono::seconds(90));
  EXPECT_EQ(ok.options.http.max_sessions, 5);
  // Without the flag, an unused session lasts 30 minutes, the default that the usage text also
  // states.
  EXPECT_EQ(ParseMcpOptions({}).options.http.session_idle, std::chrono::minutes(30));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"--listen", ":1", "--session-idle", "soon"},
       "invalid value \"soon\" for flag -session-idle: a duration such as 30m, 90s or 1h"},
      {{"--listen", ":1", "--max-sessions", "0"},
       "invalid value \"0\" for flag -max-sessions: must be at least 1"},
      {{"--listen", ":1", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--allow-origin", "https://a.example"},
       "--allow-origin, --tls-cert, --tls-key and --behind-proxy need --listen"},
  };
  for (const Case& c : refused) {
    McpParse got = ParseMcpOptions(c.args);
    EXPECT_EQ(got.kind, FlagOutcome::kError) << c.message;
    EXPECT_EQ(got.message, c.message);
  }
}

TEST(ParseMcpOptions, AuthorizationOptionsGoTogether) {
  // Names both kinds of authorization, servers and a token file, which may be used together.
  // --resource and --listen are there because the cases below are refused for lack of one of them.
  McpParse ok =
      ParseMcpOptions({"--listen", "127.0.0.1:0", "--resource", "https://m.example.com/mcp",
                       "--authorization-server", "https://a.example.com",
                       "--authorization-server=https://b.example.com", "--token-file", "/t"});
  ASSERT_EQ(ok.kind, FlagOutcome::kOk) << ok.message;
  EXPECT_EQ(ok.options.auth.authorization_servers,
            (std::vector<std::string>{"https://a.example.com", "https://b.example.com"}));
  EXPECT_EQ(ok.options.auth.token_file, "/t");
  EXPECT_TRUE(ok.options.auth.Required());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--token-file", "/t", "--resource", "https://m.example.com/mcp"},
       "--resource, --authorization-server and --token-file need --listen"},
      {{"--listen", "127.0.0.1:0", "--token-file", "/t"},
       "--authorization-server and --token-file need --resource, the server's URL"},
      {{"--listen", "127.0.0.1:0", "--resource", "https://m.example.com/mcp"},
       "--resource needs --authorization-server or --token-file"},
  };
  for (const Case& c : cases) {
    McpParse got = ParseMcpOptions(c.args);
    EXPECT_EQ(got.kind, FlagOutcome::kError) << c.message;
    EXPECT_EQ(got.message, c.message);
  }
}

// The flags are in alphabetical order. Each has a line with its name and type, then its
// description after four spaces and a tab. Boolean flags show no type, because they take no
// separate value. A new flag needs its entry here at its place in the order.
TEST(McpUsage, ListsTheFlagsWithTheirTypesAndDefault) {
  EXPECT_EQ(McpUsage("brintel-mcp"),
            "Usage of brintel-mcp:\n"
            "  -allow-network\n"
            "    \tlet calls open TCP connections (for extensions that read remote data)\n"
            "  -allow-origin string\n"
            "    \tan Origin allowed to call over HTTP besides the loopback ones (repeatable)\n"
            "  -allow-read string\n"
            "    \ta folder calls may read (repeatable)\n"
            "  -allow-write string\n"
            "    \ta folder calls may read and write (repeatable)\n"
            "  -authorization-server string\n"
            "    \tan OAuth authorization server whose JWT access tokens are accepted (its issuer "
            "URL; repeatable)\n"
            "  -behind-proxy\n"
            "    \tserve a non-loopback --listen without TLS: a TLS-terminating proxy is in "
            "front\n"
            "  -database string\n"
            "    \tdefault database of the tools: a DuckDB file path or :memory:\n"
            "  -listen string\n"
            "    \tserve MCP over HTTP at HOST:PORT/mcp instead of standard input and output\n"
            "  -manifest string\n"
            "    \tpath to the pinned manifest.json (its dir is the app root)\n"
            "  -max-calls int\n"
            "    \tcalls running at once; more wait (as BRINTEL_MAX_CALLS)\n"
            "  -max-chars int\n"
            "    \tcharacters of answer text per call; longer answers are cut (default 50000)\n"
            "  -max-sessions int\n"
            "    \tHTTP sessions open at once (default 1000)\n"
            "  -memory string\n"
            "    \tmemory of all running calls, such as 4GiB (as BRINTEL_MEMORY)\n"
            "  -read-write\n"
            "    \topen database files read-write (the default is read-only)\n"
            "  -resource string\n"
            "    \tthe server's canonical URL, which access tokens must name as their audience\n"
            "  -session-idle string\n"
            "    \tan HTTP session unused this long ends (default 30m)\n"
            "  -temp-space string\n"
            "    \ttemporary files of all running calls (as BRINTEL_TEMP_SPACE)\n"
            "  -threads int\n"
            "    \tengine threads of all running calls (as BRINTEL_THREADS)\n"
            "  -tls-cert string\n"
            "    \tserve HTTPS with this PEM certificate chain (with --tls-key)\n"
            "  -tls-key string\n"
            "    \tthe PEM private key of --tls-cert\n"
            "  -token-file string\n"
            "    \taccept the opaque tokens listed in FILE (SHA-256 in hex and scopes, one a "
            "line; read again on SIGHUP)\n"
            "  -unconfined\n"
            "    \trun calls without the kernel's confinement to their folders\n");
}

// Confined by default; the database's file (or, read-write, its folder) and
// each --allow-* become trees, and a bad folder names its option.
TEST(ConfineRequestOf, TreesFromTheOptions) {
  const std::string tmp = testing::TempDir();
  // gtest's TempDir may end in a slash. It is cut off so that joined paths such as dir + "/x.db"
  // have a single one, since the results are compared as text.
  const std::string dir = tmp.ends_with("/") ? tmp.substr(0, tmp.size() - 1) : tmp;
  // In the third row, the read list starts with the database file, followed by the --allow-read
  // folders in order. In the fourth, the database is opened read-write, so its folder goes into
  // the write list. --allow-write names the same folder, and it appears twice: duplicates are
  // kept.
  const struct {
    std::vector<std::string> args;
    bool on;
    std::vector<std::string> read, write;
    std::string error;
  } cases[] = {
      {{}, true, {}, {}, ""},
      {{"--unconfined", "--allow-read", "relative"}, false, {}, {}, ""},
      {{"--database", dir + "/x.db", "--allow-read", dir, "--allow-read", "/usr"},
       true,
       {dir + "/x.db", dir, "/usr"},
       {},
       ""},
      {{"--database", dir + "/x.db", "--read-write", "--allow-write", dir},
       true,
       {},
       {dir, dir},
       ""},
      {{"--allow-read", "relative"},
       true,
       {},
       {},
       "--allow-read: \"relative\" is not an absolute folder"},
      {{"--allow-write", dir + "/missing-folder"},
       true,
       {},
       {},
       "--allow-write: \"" + dir + "/missing-folder\": no such folder"},
  };
  for (const auto& c : cases) {
    McpParse parsed = ParseMcpOptions(c.args);
    // Parsing succeeds even in the rows with bad folders, because their check belongs to
    // ConfineRequestOf. With --unconfined that check is skipped, so the relative path of the
    // second row raises no error.
    ASSERT_EQ(parsed.kind, FlagOutcome::kOk) << parsed.message;
    Result<app::ConfineRequest> r = ConfineRequestOf(parsed.options);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
      // A failed result holds no request, so the comparisons below must not be reached.
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->on, c.on);
    EXPECT_EQ(r->read, c.read);
    EXPECT_EQ(r->write, c.write);
    // The hint names the options of this program and is the same in each successful row, even
    // without confinement.
    EXPECT_EQ(r->allow_hint, "--allow-read or --allow-write");
  }
}

TEST(McpOptions, BudgetOptionsSetTheBudgetOrStopWithTheirFlag) {
  McpParse set = ParseMcpOptions(
      {"--memory", "4GiB", "--threads", "3", "--temp-space=500MB", "--max-calls", "7"});
  ASSERT_EQ(set.kind, FlagOutcome::kOk) << set.message;
  // GiB counts in powers of two: 4 << 30 is 4294967296. The ull suffix is needed because that
  // number does not fit in a 32-bit int. MB is decimal, so 500MB below is 500,000,000 bytes.
  EXPECT_EQ(set.options.budget.memory, 4ull << 30);
  EXPECT_EQ(set.options.budget.threads, 3u);
  EXPECT_EQ(set.options.budget.temp_space, 500'000'000u);
  EXPECT_EQ(set.options.budget.max_calls, 7u);
  // With no flags the budget equals a default-constructed one, so a setting that was not given can
  // be told from one that was.
  EXPECT_EQ(ParseMcpOptions({}).options.budget, run::BudgetSettings{}) << "left to the switches";

  // These messages quote the value twice, once from the general flag error and once from the
  // reason behind it. A negative thread count is refused, not wrapped into a large unsigned
  // number.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"--memory", "lots"},
       R"(invalid value "lots" for flag -memory: want a size such as 4GiB or 500MB, got "lots")"},
      {{"--temp-space", "5 parsecs"},
       R"(invalid value "5 parsecs" for flag -temp-space: want a size such as 4GiB or 500MB, got "5 parsecs")"},
      {{"--threads", "-2"},
       R"(invalid value "-2" for flag -threads: want a whole number of at least 1, got "-2")"},
  };
  for (const Case& c : bad) {
    McpParse got = ParseMcpOptions(c.args);
    EXPECT_EQ(got.kind, FlagOutcome::kError) << c.args[0];
    EXPECT_EQ(got.message, c.message);
  }
}

}  // namespace
}  // namespace brintel::mcp
