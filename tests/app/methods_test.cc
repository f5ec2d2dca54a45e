/*
 * Runs the duckdb method handlers against a shell script that stands in for the program and echoes
 * its arguments and input, so an expected result spells out the exact command line. A payload goes
 * through the dispatcher to a handler, which decodes it, fills in the argument list and launches
 * the program; the answer or the error comes back as one string. Tests of timing swap in scripts
 * that sleep or log, and hand their handlers a shared queue that makes calls on one database file
 * take turns. Payload decoding and duration parsing are also tested directly, without a process.
 * The last test needs a real duckdb and is skipped where there is none.
 */
#include "app/methods.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/duration.h"
#include "app/help.h"
#include "base/json.h"

namespace brintel::app {
namespace {

using namespace std::chrono_literals;

// Folds success and failure into one string, so that a table of cases can hold either kind of
// outcome in a single expected field.
std::string show(const Result<ipc::RawJson>& r) {
  return r.ok() ? r.value() : "error: " + r.error().message();
}

// The result object of a clean run that printed `out`.
std::string printed(const std::string& out) {
  std::string object = "{\"exit\":0,\"stderr\":\"\",\"stdout\":";
  // AppendString adds the quotes and escapes, so printed("|") gives
  // {"exit":0,"stderr":"","stdout":"|","truncated":false}. The comparison is on text, so key order
  // and spacing count too.
  json::AppendString(object, out);
  return object + ",\"truncated\":false}";
}

const char* const kMethods[] = {
    "duckdb.query",    "duckdb.query_csv", "duckdb.query_json", "duckdb.query_markdown",
    "duckdb.file",     "duckdb.tables",    "duckdb.schema",     "duckdb.exec",
    "duckdb.cli_help", "duckdb.version",   "duckdb.help",
};

// A stand-in for duckdb that prints each argument in <> and then its input.
class FakeDuckdb : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brintel-methods-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the template is a local array and
    // not a pointer to a literal.
    dir = mkdtemp(tmpl);
    program = dir + "/duckdb";
    // The brackets show where one argument ends, so an argument with spaces stays distinguishable
    // from several. With argument -x and input "fed" the output is <-x>|fed. cat reads to end of
    // input, so the script ends only once its stdin is closed. The temporary stream closes at the
    // end of this statement, so the script is fully written before it is run.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\n"
                              "printf '|'\ncat\n";
    // A file made by ofstream has no execute bit. Tests that later overwrite the script keep this
    // mode, since truncating a file leaves its permissions alone.
    chmod(program.c_str(), 0755);
    registerHandlers(dispatcher, newDuckdbRunner(program), "1.2.3");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Looks the method up as a client's request would be and runs its handler on this thread,
  // returning once the program has finished. An unknown method yields a plain text instead of a
  // null dereference.
  std::string call(const std::string& method, const std::string& payload) {
    const ipc::Handler* h = dispatcher.Find(method);
    if (!h) return "not registered";
    ipc::Envelope req;
    req.Type = "req";
    req.ReqID = "1";
    req.Method = method;
    req.Payload = payload;
    return show((*h)(Context::Background(), req));
  }

  std::string dir;
  std::string program;
  ipc::Dispatcher dispatcher = ipc::NewDispatcher();
};

TEST_F(FakeDuckdb, RegistersTheElevenMethods) {
  for (const char* method : kMethods) EXPECT_NE(dispatcher.Find(method), nullptr) << method;
  // Near misses: wrong case, a bare prefix, an unknown suffix, a missing prefix and the empty
  // name. None may match, so lookup has to be exact.
  for (const char* other : {"duckdb.Query", "duckdb", "duckdb.query_html", "query", ""}) {
    EXPECT_EQ(dispatcher.Find(other), nullptr) << other;
  }
  EXPECT_EQ(call("duckdb.help", ""), EncodeHelpDoc("1.2.3"));
}

TEST_F(FakeDuckdb, EachMethodRunsItsArgumentList) {
  const std::string db_sql = R"({"database":":memory:","sql":"SELECT 42 AS answer"})";
  // The expected text is the whole command line plus the input after the bar. Parameters a method
  // has no placeholder for are ignored, as with sql for duckdb.tables. With both database and sql
  // absent, the error names database alone, the first placeholder in the argument list.
  struct Case {
    std::string method;
    std::string payload;
    std::string want;
  } cases[] = {
      {"duckdb.query", db_sql, printed("<:memory:><-box><-c><SELECT 42 AS answer>|")},
      {"duckdb.query_csv", db_sql, printed("<:memory:><-csv><-c><SELECT 42 AS answer>|")},
      {"duckdb.query_json", db_sql, printed("<:memory:><-json><-c><SELECT 42 AS answer>|")},
      {"duckdb.query_markdown", db_sql, printed("<:memory:><-markdown><-c><SELECT 42 AS answer>|")},
      {"duckdb.file", R"({"database":"a.db","file":"run.sql"})", printed("<a.db><-f><run.sql>|")},
      {"duckdb.tables", R"({"database":"a.db","sql":"ignored"})",
       printed("<a.db><-box><-c><SHOW ALL TABLES>|")},
      {"duckdb.schema", R"({"database":"a.db"})", printed("<a.db><-no-stdin><-cmd><.schema>|")},
      {"duckdb.exec", R"({"args":[":memory:","-line","-c","SELECT 1"]})",
       printed("<:memory:><-line><-c><SELECT 1>|")},
      {"duckdb.exec", R"({"ARGS":["-x"],"Stdin":"fed"})", printed("<-x>|fed")},
      {"duckdb.exec", "", printed("|")},
      {"duckdb.exec", "null", printed("|")},
      {"duckdb.cli_help", "", printed("<-help>|")},
      {"duckdb.version", R"({"database":"x","stdin":"in"})", printed("<-version>|in")},
      {"duckdb.version", "null", printed("<-version>|")},
      // Numbers pass as their text; "stdin" feeds the input and is no placeholder.
      {"duckdb.query", R"({"database":"d","sql":1})", printed("<d><-box><-c><1>|")},
      {"duckdb.query", R"({"database":"d","sql":"SELECT 2","stdin":"feed"})",
       printed("<d><-box><-c><SELECT 2>|feed")},
      {"duckdb.query", R"({"database":":memory:"})",
       "error: backend: missing required param(s): sql"},
      {"duckdb.query", "{}", "error: backend: missing required param(s): database"},
      {"duckdb.query", "null", "error: backend: missing required param(s): database"},
      {"duckdb.file", R"({"database":"d","stdin":"x"})",
       "error: backend: missing required param(s): file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.method, c.payload), c.want) << c.method << " " << c.payload;
  }
}

TEST_F(FakeDuckdb, MalformedPayloadsAreErrors) {
  const std::string object_msg = "error: payload must be a JSON object: ";
  const std::string pass_msg =
      "error: passthrough payload must be {\"args\":[...],\"stdin\"?:\"...\"}: ";
  // The prefix depends on the kind of method: those with a fixed argument list want an object,
  // while duckdb.exec describes its args and stdin shape. duckdb.version takes no parameters, yet
  // its payload is still checked. A number inside args is refused, although duckdb.query accepts
  // one as a parameter.
  struct Case {
    std::string method;
    std::string payload;
    std::string prefix;
  } cases[] = {
      {"duckdb.query", "[1]", object_msg},
      {"duckdb.version", "[]", object_msg},
      {"duckdb.tables", "\"db\"", object_msg},
      {"duckdb.query", "42", object_msg},
      {"duckdb.query", "{\"sql\":", object_msg},
      {"duckdb.exec", R"({"args":[":memory:",1]})", pass_msg},
      {"duckdb.exec", R"({"args":"-x"})", pass_msg},
      {"duckdb.exec", R"({"stdin":5})", pass_msg},
      {"duckdb.exec", "[\"-version\"]", pass_msg},
  };
  for (const Case& c : cases) {
    const std::string got = call(c.method, c.payload);
    EXPECT_TRUE(got.starts_with(c.prefix)) << c.method << " " << c.payload << " -> " << got;
    // Checks that some cause is given without pinning its wording.
    EXPECT_GT(got.size(), c.prefix.size()) << "the cause follows the prefix";
  }
}

TEST_F(FakeDuckdb, MissingProgramIsALaunchError) {
  const run::Runner runner = newDuckdbRunner(dir + "/absent");
  ipc::Handler h = forwardExec(runner, run::Spec{{"-version"}}, 60s);
  ipc::Envelope req;
  EXPECT_EQ(show(h(Context::Background(), req)), "error: backend: " + dir + "/absent: exec: \"" +
                                                     dir + "/absent\": stat " + dir +
                                                     "/absent: no such file or directory: ");
  // An empty program path falls back to the bare name duckdb.
  EXPECT_EQ(newDuckdbRunner("").base, std::vector<std::string>{"duckdb"});
  EXPECT_EQ(newDuckdbRunner("").envKeys, (std::vector<std::string>{"HOME", "TMPDIR"}));
}

TEST_F(FakeDuckdb, TimeoutKillsTheProgram) {
  // exec replaces the shell with sleep, so the process that gets killed is the one holding the
  // output pipe. Without it, killing the shell alone could leave sleep keeping the pipe open for
  // 30 seconds.
  std::ofstream(program) << "#!/bin/sh\necho started\nexec sleep 30\n";
  ipc::Handler h = forwardExec(newDuckdbRunner(program), run::Spec{{}, false, true}, 300ms);
  // Running out of time after the launch is a result, not an error: exit is -1 and the output so
  // far is kept, less its final newline.
  EXPECT_EQ(show(h(Context::Background(), ipc::Envelope{})),
            "{\"exit\":-1,\"stderr\":\"\",\"stdout\":\"started\",\"truncated\":false}");
  // The connection's context bounds the run as well.
  Context conn = Context::Background().WithCancel();
  // Cancelled before the call is made, so the outcome is an error instead of a partial result.
  conn.Cancel();
  EXPECT_EQ(show(h(conn, ipc::Envelope{})), "error: backend: " + program + ": context canceled: ");
}

// Waits (up to 10 s) until `turns` counts `calls` calls on `database`.
void awaitCalls(databaseTurns& turns, const std::string& database, size_t calls) {
  // Giving up at the deadline is silent; the caller's own expectations have to notice. Calls are
  // counted under the database's key, not under the spelling passed in.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (turns.Calls(databaseTurns::Key(database)) != calls &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

// Runs duckdb.query calls on separate threads and returns the lines the fake
// program logged. With `in_order`, each call starts once the one before has
// joined the queue of their database, so that they arrive in order however
// slowly threads start.
std::vector<std::string> overlapLog(const std::string& dir, const std::string& program,
                                    const std::vector<std::string>& databases, bool in_order) {
  const std::string log = dir + "/calls.log";
  // The fourth argument is the sql text, which the threads below set to the call's index, so
  // "start 2" comes from the third call. The 0.3 second sleep leaves room for another call's start
  // to land before this one's end if nothing holds it back.
  std::ofstream(program) << "#!/bin/sh\necho \"start $4\" >> " << log
                         << "\nsleep 0.3\necho \"end $4\" >> " << log << "\n";
  auto turns = std::make_shared<databaseTurns>();
  ipc::Handler h = forwardExec(newDuckdbRunner(program),
                               run::Spec{{"${database}", "-box", "-c", "${sql}"}}, 60s, turns);
  std::vector<std::thread> calls;
  std::vector<std::string> answers(databases.size());
  for (size_t i = 0; i < databases.size(); ++i) {
    // i is captured by value because the loop goes on changing it. answers already has its full
    // size, so each thread writes its own element without a lock or a reallocation.
    calls.emplace_back([&, i] {
      ipc::Envelope req;
      req.Payload = R"({"database":")" + databases[i] + R"(","sql":")" + std::to_string(i) + "\"}";
      answers[i] = show(h(Context::Background(), req));
    });
    // Expecting i + 1 calls makes sense only if the databases so far name one file, so in_order is
    // meant for such lists.
    if (in_order) awaitCalls(*turns, databases[i], i + 1);
  }
  // Joining first makes the answers and the log complete before they are read.
  for (auto& t : calls) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a.rfind("{\"exit\":0,", 0), 0u) << a;
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(FakeDuckdb, CallsOnOneDatabaseFileTakeTurnsInArrivalOrder) {
  // One file under four spellings: the calls run one after another, in the
  // order they arrived.
  const std::string db = dir + "/shared.duckdb";
  // The directory sub is never created, so recognising the last spelling must not depend on its
  // being there.
  const std::vector<std::string> spellings = {db, dir + "/./shared.duckdb", dir + "//shared.duckdb",
                                              dir + "/sub/../shared.duckdb"};
  EXPECT_EQ(overlapLog(dir, program, spellings, true),
            (std::vector<std::string>{"start 0", "end 0", "start 1", "end 1", "start 2", "end 2",
                                      "start 3", "end 3"}));
}

TEST_F(FakeDuckdb, CallsOnDifferentOrInMemoryDatabasesOverlap) {
  for (const auto& databases : {std::vector<std::string>{":memory:", ":memory:"},
                                std::vector<std::string>{dir + "/a.duckdb", dir + "/b.duckdb"}}) {
    // The script appends, so the first round's four lines would otherwise be counted in the
    // second.
    std::filesystem::remove(dir + "/calls.log");
    std::vector<std::string> lines = overlapLog(dir, program, databases, false);
    ASSERT_EQ(lines.size(), 4u);
    // Calls taking turns would log start, end, start, end. A start on the second line means both
    // were running, whichever came first.
    EXPECT_EQ(lines[1].rfind("start", 0), 0u) << databases[0] << ": both run at once";
  }
}

TEST_F(FakeDuckdb, WaitingForADatabaseEndsAtTheCallsDeadline) {
  std::ofstream(program) << "#!/bin/sh\nsleep 1\necho done\n";
  auto turns = std::make_shared<databaseTurns>();
  const run::Spec spec{{"${database}", "-c", "${sql}"}};
  ipc::Handler slow = forwardExec(newDuckdbRunner(program), spec, 60s, turns);
  ipc::Handler quick = forwardExec(newDuckdbRunner(program), spec, 300ms, turns);
  ipc::Envelope req;
  req.Payload = R"({"database":")" + dir + R"(/x.duckdb","sql":"SELECT 1"})";
  std::string first;
  std::thread holder([&] { first = show(slow(Context::Background(), req)); });
  // The slow call must be in the queue before the quick one arrives, or the quick one could get
  // the database first.
  awaitCalls(*turns, dir + "/x.duckdb", 1);
  // The holder takes 1 second and this call has 300 ms, so its time runs out while it waits. That
  // gives an error, unlike a timeout after launch, which gives exit -1.
  EXPECT_EQ(show(quick(Context::Background(), req)),
            "error: backend: " + program + ": context deadline exceeded: ");
  holder.join();
  EXPECT_EQ(first, printed("done"));
  // The queue is free again once the holder is done.
  EXPECT_EQ(show(slow(Context::Background(), req)), printed("done"));
}

TEST(DecodeCall, TemplatedMethodsTakeStringParams) {
  const run::Spec templated{{"${sql}"}};
  // Only the exact lower-case key stdin feeds the input; STDIN and Stdin stay ordinary parameters.
  // A null stdin counts as empty input and does not become a parameter.
  struct Case {
    std::string payload;
    run::ParamMap params;
    std::string stdin_text;
  } cases[] = {
      {"", {}, ""},
      {"null", {}, ""},
      {R"({"sql":"s","stdin":"in"})", {{"sql", "s"}}, "in"},
      {R"({"STDIN":"in","Stdin":"x"})", {{"STDIN", "in"}, {"Stdin", "x"}}, ""},
      {R"({"stdin":null})", {}, ""},
  };
  for (const Case& c : cases) {
    Result<run::Call> got = decodeCall(templated, c.payload);
    ASSERT_TRUE(got.ok()) << c.payload;
    // Params is set even when empty, which tells a templated call from a passthrough one, where it
    // is absent.
    ASSERT_TRUE(got->Params.has_value()) << c.payload;
    EXPECT_EQ(*got->Params, c.params) << c.payload;
    EXPECT_EQ(got->Stdin, c.stdin_text) << c.payload;
    EXPECT_TRUE(got->Args.empty());
  }
}

TEST(DecodeCall, PassthroughMethodsTakeArgsAndStdin) {
  const run::Spec passthrough{{}, false, true};
  // Here keys match in any case and unknown ones are ignored. A repeated args replaces the earlier
  // list, but a null leaves the earlier value standing, so "keep" followed by null stays "keep".
  struct Case {
    std::string payload;
    std::vector<std::string> args;
    std::string stdin_text;
  } cases[] = {
      {"", {}, ""},
      {"null", {}, ""},
      {"{}", {}, ""},
      {R"({"args":["a","b\u0021"],"stdin":"x","other":[1]})", {"a", "b!"}, "x"},
      {R"({"Args":["a"],"STDIN":"y"})", {"a"}, "y"},
      {R"({"args":null,"stdin":null})", {}, ""},
      {R"({"args":["a"],"args":["b"]})", {"b"}, ""},
      {R"({"stdin":"keep","stdin":null})", {}, "keep"},
  };
  for (const Case& c : cases) {
    Result<run::Call> got = decodeCall(passthrough, c.payload);
    ASSERT_TRUE(got.ok()) << c.payload << ": " << got.error().message();
    EXPECT_FALSE(got->Params.has_value()) << c.payload;
    EXPECT_EQ(got->Args, c.args) << c.payload;
    EXPECT_EQ(got->Stdin, c.stdin_text) << c.payload;
  }
}

TEST(StringParams, ValuesAsText) {
  Result<run::ParamMap> got =
      stringParams(R"({"s":"a\u0041\n","n":42,"t":true,"f":-1.50e3,"z":null,"arr":[1, "two"],)"
                   R"("obj":{"k": [ ]},"dup":"1","dup":2, "e\u0301":""})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  const run::ParamMap want = {
      {"s", "aA\n"},           {"n", "42"},  {"t", "true"},
      {"f", "-1.50e3"},        {"z", ""},    {"arr", "[1, \"two\"]"},
      {"obj", "{\"k\": [ ]}"}, {"dup", "2"}, {"e\xcc\x81", ""},
  };
  EXPECT_EQ(*got, want);

  for (const char* bad : {"[1]", "\"s\"", "42", "true", "{", "{\"a\":1", "{} x", "nul"}) {
    Result<run::ParamMap> r = stringParams(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().message().starts_with("payload must be a JSON object: ")) << bad;
  }
}

TEST(Dur, ParsesGoDurationTexts) {
  // Both the micro sign and the Greek mu are accepted for microseconds. Zero needs no unit. The
  // negative range reaches one nanosecond further than the positive, and fraction digits too small
  // to matter are dropped, so 1.0000000000000000001s is exactly 1s.
  struct Case {
    std::string text;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"60s", 60s},
      {"1m30s", 90s},
      {"500ms", 500ms},
      {"2h", 2h},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"-1.5h", -90min},
      {"+5us", 5us},
      {"1\xc2\xb5s", 1us},
      {"1\xce\xbcs", 1us},
      {"0", 0s},
      {"-0", 0s},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"9223372036854775807ns", std::chrono::nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", std::chrono::nanoseconds(INT64_MIN)},
      {"0.000000001s", 1ns},
      {"1.0000000000000000001s", 1s},
  };
  for (const Case& c : cases) {
    Result<std::chrono::nanoseconds> got = parseDuration(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(got->count(), c.want.count()) << c.text;
    EXPECT_EQ(dur(c.text).count(), c.want.count()) << c.text;
  }
}

TEST(Dur, RejectsWithGoMessages) {
  // Overflow is reported as an invalid duration: 2562048h is 9223372800000000000 ns, just above
  // the 64-bit maximum of 9223372036854775807. Bytes outside ASCII are quoted as hex escapes in
  // the message.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"x", "time: invalid duration \"x\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1s2", "time: missing unit in duration \"1s2\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"5 s", "time: unknown unit \" s\" in duration \"5 s\""},
      {"1\xc3\xa9", "time: unknown unit \"\\xc3\\xa9\" in duration \"1\\xc3\\xa9\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
  };
  for (const Case& c : cases) {
    Result<std::chrono::nanoseconds> got = parseDuration(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
  }
  // dur ends the process on a bad text instead of returning an error, so it runs in a child
  // process whose exit code and stderr are matched.
  EXPECT_EXIT(dur("5 s"), ::testing::ExitedWithCode(2),
              "^brintel: bad generated duration 5 s: time: unknown unit \" s\" in duration \"5 "
              "s\"\n$");
}

TEST(RealDuckdb, QueryJsonPassesTheArrayThrough) {
  const std::string program = std::string(BRINTEL_BIN_DIR) + "/duckdb";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no bundled duckdb at " << program;
  ipc::Dispatcher d = ipc::NewDispatcher();
  registerHandlers(d, newDuckdbRunner(program), "test");
  ipc::Envelope req;
  req.Payload = R"({"database":":memory:","sql":"SELECT 42 AS answer"})";
  // The handler is fetched by name, so the envelope needs no Method.
  Result<ipc::RawJson> got = (*d.Find("duckdb.query_json"))(Context::Background(), req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::string compact;
  // Compacting removes whitespace, so the check does not depend on how duckdb lays out its JSON.
  // The answer is the array itself, not the object with exit and stdout that the fake's non-JSON
  // output comes back in.
  ASSERT_FALSE(json::AppendCompact(compact, *got));
  EXPECT_EQ(compact, "[{\"answer\":42}]");
}

}  // namespace
}  // namespace brintel::app
