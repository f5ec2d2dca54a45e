/*
 * Runs real child processes, many of them shell scripts, and compares what comes back as one text.
 * runShell hands a script to /bin/sh as pass-through arguments, and show flattens the payload or
 * the error. The tests cover the shape of the outcome, the output caps and payload limit, input,
 * deadline, failed starts and the grace period, and last the environment the child sees. That
 * environment is changed through ScopedEnv, which undoes the changes when the test ends.
 */
#include "run/runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brintel::run {
namespace {

using namespace std::chrono_literals;

// Runs a shell script as a pass-through call.
Result<json::RawJson> runShell(const std::string& script,
                               const Context& ctx = Context::Background(),
                               std::string stdin_text = "") {
  Runner runner = NewRunner({"/bin/sh"}, {"HOME", "TMPDIR"});
  Call call;
  call.Args = {"-c", script};
  call.Stdin = std::move(stdin_text);
  return runner.Run(ctx, Spec{{}, false, true}, call);
}

std::string show(const Result<json::RawJson>& r) {
  return r.ok() ? r.value() : "error: " + r.error().message();
}

// Sets or unsets environment variables for the scope of a test.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    // The pointer from getenv may go stale once setenv runs, so the old value is copied first.
    // nullopt records a name that was unset, which differs from one set to nothing.
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Undone newest first, so a name set twice ends with the value it had before the first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Run, ShapesTheOutcome) {
  struct Case {
    std::string script;
    std::string want;
  } cases[] = {
      // One JSON value on a clean exit is the payload, compacted.
      {"printf '[\\n  {\"a\": 1},\\n  2\\n]\\n\\n'", "[{\"a\":1},2]"},
      {"printf '  \"x\"  '", "\"x\""},
      {"echo null", "null"},
      {"echo '[1]'; echo warning >&2", "[1]"},
      // Unicode white space is trimmed before the JSON check.
      {"printf '\\302\\240[1]\\342\\200\\250'", "[1]"},
      // Anything else is the result object.
      {"printf '\\342\\224\\214\\342\\224\\200\\342\\224\\220\\n'",
       "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"┌─┐\",\"truncated\":false}"},
      {"true", "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"\",\"truncated\":false}"},
      {"echo '[1] [2]'", "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"[1] [2]\",\"truncated\":false}"},
      {"printf '\\342\\200\\213[1]'",
       "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"\xe2\x80\x8b[1]\",\"truncated\":false}"},
      {"echo '[1]'; echo ' oops ' >&2; exit 1",
       "{\"exit\":1,\"stderr\":\"oops\",\"stdout\":\"[1]\",\"truncated\":false}"},
      {"echo '<a&b>'; printf '\\377\\tx' >&2; exit 255",
       "{\"exit\":255,\"stderr\":\"\\ufffd\\tx\",\"stdout\":\"\\u003ca\\u0026b\\u003e\","
       "\"truncated\":false}"},
      {"echo 1; kill -9 $$", "{\"exit\":-1,\"stderr\":\"\",\"stdout\":\"1\",\"truncated\":false}"},
  };
  // A payload needs both exit 0 and one JSON value: the "1" printed before kill -9 comes back
  // inside the object, with exit -1. The zero width space is not white space, so it stays in front
  // of "[1]" and the text is not JSON. The byte 0xff is not UTF-8 and becomes U+FFFD.
  for (const Case& c : cases) {
    EXPECT_EQ(show(runShell(c.script)), c.want) << c.script;
  }
}

TEST(Run, CapsEachStreamAtFourMebibytes) {
  // A JSON string of exactly 4,194,304 bytes stays whole.
  const std::string exact = "printf '\"'; head -c 4194302 /dev/zero | tr '\\0' a; printf '\"'";
  Result<json::RawJson> r = runShell(exact);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 4194304u);
  EXPECT_EQ(r->front(), '"');
  EXPECT_EQ(r->back(), '"');

  // One byte more: the object form with the first 4 MiB, marked truncated.
  r = runShell(exact + "; echo");
  ASSERT_TRUE(r.ok());
  const std::string head = "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"\\\"";
  const std::string tail = "\",\"truncated\":true}";
  // Inside the object each quote takes two bytes. head already holds the first one, so 4,194,302
  // letters and the two bytes of the closing quote remain, together 4,194,303 + 1.
  ASSERT_EQ(r->size(), head.size() + 4194303 + 1 + tail.size());
  EXPECT_EQ(r->substr(0, head.size()), head);
  EXPECT_EQ(r->substr(r->size() - tail.size() - 2), "\\\"" + tail);

  // Standard error beyond its cap neither blocks nor spoils a clean JSON answer.
  EXPECT_EQ(show(runShell("head -c 5242880 /dev/zero >&2; echo '{\"ok\":true}'")), "{\"ok\":true}");
  // Its truncation shows in the object form.
  r = runShell("head -c 5242880 /dev/zero | tr '\\0' e >&2; exit 1");
  // The letter e needs no escape, so the 4,194,304 bytes kept add exactly that many to the empty
  // object.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(),
            std::string("{\"exit\":1,\"stderr\":\"\",\"stdout\":\"\",\"truncated\":true}").size() +
                4194304);
  EXPECT_TRUE(r->ends_with("\",\"stdout\":\"\",\"truncated\":true}"));
}

TEST(Run, PayloadsBeyondTheLimitAreRefusedBeforeTheyAreBuilt) {
  // The result object of a run that printed "ok" on both streams: 56 bytes.
  const std::string ok_object = R"({"exit":0,"stderr":"ok","stdout":"ok","truncated":false})";
  // The limits below are set around this size. Replacing the k by two control bytes of six
  // characters each gives 56 - 1 + 12 = 67.
  ASSERT_EQ(ok_object.size(), 56u);
  struct Case {
    std::string script;
    size_t limit;
    std::string want;
  } cases[] = {
      {"echo ok; echo ok >&2", 56, ok_object},
      {"echo ok; echo ok >&2", 55, "error: backend: payload exceeds the size limit"},
      // Escapes count: two control bytes take twelve.
      {"printf 'o\\001\\002'; echo ok >&2", 67,
       R"({"exit":0,"stderr":"ok","stdout":"o\u0001\u0002","truncated":false})"},
      {"printf 'o\\001\\002'; echo ok >&2", 66, "error: backend: payload exceeds the size limit"},
      // JSON is compacted with the protocol's escaping; within the limit as
      // printed it passes whatever its compact size, beyond it only when
      // compacting makes it fit.
      {"printf '[1, 2]'", 6, "[1,2]"},
      {"printf '[\"<\"]'", 5, R"(["\u003c"])"},
      {"printf '[1,\\n  2,\\n  3]'", 7, "[1,2,3]"},
      {"printf '[1,\\n  2,\\n  3]'", 6, "error: backend: payload exceeds the size limit"},
      {"printf '[\"<\"]'", 4, "error: backend: payload exceeds the size limit"},
      {"printf '[\"<\",          1]'", 12, R"(["\u003c",1])"},
      {"printf '[\"<\",          1]'", 11, "error: backend: payload exceeds the size limit"},
  };
  // A text that fits as printed may grow: ["<"] is 5 bytes, passes a limit of 5 and yields a
  // payload of 10. The spread-out [1,2,3] is 13 bytes as printed and passes a limit of 7 because
  // it compacts to 7.
  for (const Case& c : cases) {
    Runner runner = NewRunner({"/bin/sh"}, {}, c.limit);
    Call call;
    call.Args = {"-c", c.script};
    EXPECT_EQ(show(runner.Run(Context::Background(), Spec{{}, false, true}, call)), c.want)
        << c.script << " limit " << c.limit;
  }
}

// The last case hands 1 MiB to a shell that does not read it. Failing to deliver that input must
// not replace the child's answer, 7.
TEST(Run, FeedsStandardInput) {
  EXPECT_EQ(show(runShell("cat", Context::Background(), "{\"in\": [1]}")), "{\"in\":[1]}");
  // Empty input is the null device: cat ends at once.
  EXPECT_EQ(show(runShell("cat")),
            "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"\",\"truncated\":false}");
  // A child that leaves its input unread is not a failure.
  EXPECT_EQ(show(runShell("echo 7", Context::Background(), std::string(1 << 20, 'x'))), "7");
}

TEST(Run, DeadlineKillsTheChild) {
  Context ctx = Context::Background().WithTimeout(300ms);
  CancelOnExit release(ctx);
  // exec puts sleep in the shell's place, so the kill reaches the process that holds the pipes.
  // What was printed before is kept.
  EXPECT_EQ(show(runShell("echo partial; exec sleep 30", ctx)),
            "{\"exit\":-1,\"stderr\":\"\",\"stdout\":\"partial\",\"truncated\":false}");
}

TEST(Run, FailuresBeforeTheChildRuns) {
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  // The text after the last colon is the child's standard error, empty here as nothing ran; the
  // grace period test shows it filled with "note".
  EXPECT_EQ(show(runShell("true", cancelled)), "error: backend: /bin/sh: context canceled: ");

  Runner missing = NewRunner({"brintel-no-such-program"}, {});
  EXPECT_EQ(show(missing.Run(Context::Background(), Spec{{"-version"}}, Call{})),
            "error: backend: brintel-no-such-program: exec: \"brintel-no-such-program\": "
            "executable file not found in $PATH: ");

  Runner none = NewRunner({}, {});
  EXPECT_EQ(show(none.Run(Context::Background(), Spec{{"-version"}}, Call{})),
            "error: backend: no base command configured");

  Call nul;
  // The length is given because the string would otherwise end at the NUL: 8 bytes of "echo cut",
  // the NUL, and 5 of " here". As a C string the script would shrink to "echo cut", so the start
  // is refused instead.
  nul.Args = {"-c", std::string("echo cut\0 here", 14)};
  EXPECT_EQ(show(NewRunner({"/bin/sh"}, {}).Run(Context::Background(), Spec{{}, false, true}, nul)),
            "error: backend: /bin/sh: fork/exec /bin/sh: invalid argument: ");

  // A missing parameter starts nothing.
  const std::string marker = "/tmp/brintel-runner-started-" + std::to_string(getpid());
  // touch would create the marker if it ran, so the absent file shows that substitution fails
  // before a process starts.
  Runner touch = NewRunner({"/usr/bin/touch", marker}, {});
  EXPECT_EQ(show(touch.Run(Context::Background(), Spec{{"${sql}"}}, Call{})),
            "error: backend: missing required param(s): sql");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The shell itself exits 0 at once with valid JSON, yet the pipes reach no end of file while sleep
// lives. Eight seconds outlast the five, so the payload is given up for an error.
TEST(Run, GraceExpiryAfterACleanExitIsAnError) {
  // The background sleep keeps both pipes open past the 5 s grace period.
  EXPECT_EQ(show(runShell("sleep 8 & echo '[1]'; echo note >&2")),
            "error: backend: /bin/sh: grace period expired before I/O complete: note");
}

TEST(ChildEnv, OnlyListedVariablesInTheirOrder) {
  ScopedEnv env;
  env.Set("PATH", "/usr/bin:/bin");
  env.Set("HOME", "/home/someone");
  env.Set("LANG", nullptr);
  env.Set("LC_ALL", "C.UTF-8");
  env.Set("LC_CTYPE", nullptr);
  env.Set("TMPDIR", "");
  env.Set("USER", "someone");
  env.Set("BRINTEL_SECRET", "x");
  Runner runner = NewRunner({"/usr/bin/env"}, {"HOME", "TMPDIR"});
  // PATH and LC_ALL pass without being named to the runner and come first; HOME and TMPDIR follow
  // in the order given. An empty TMPDIR is still set and passes as "TMPDIR=", while an unset name
  // leaves no entry. USER and BRINTEL_SECRET are dropped.
  const std::vector<std::string> want = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8",
                                         "HOME=/home/someone", "TMPDIR="};
  EXPECT_EQ(runner.childEnv(), want);
  EXPECT_EQ(show(runner.Run(Context::Background(), Spec{{}, false, true}, Call{})),
            "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"PATH=/usr/bin:/bin\\nLC_ALL=C.UTF-8\\n"
            "HOME=/home/someone\\nTMPDIR=\",\"truncated\":false}");
}

TEST(ChildEnv, EmptyWhenNoListedVariableIsSet) {
  ScopedEnv env;
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "LC_CTYPE", "TMPDIR"}) {
    env.Set(name, nullptr);
  }
  env.Set("USER", "someone");
  Runner runner = NewRunner({"/usr/bin/env"}, {"HOME", "TMPDIR", "EXTRA"});
  EXPECT_TRUE(runner.childEnv().empty());
  // An empty list must mean an empty environment and not the parent's: env prints nothing although
  // USER is set.
  EXPECT_EQ(show(runner.Run(Context::Background(), Spec{{}, false, true}, Call{})),
            "{\"exit\":0,\"stderr\":\"\",\"stdout\":\"\",\"truncated\":false}");
  env.Set("EXTRA", "1");
  // The runner was built before EXTRA was set, so the environment is read when childEnv is called.
  EXPECT_EQ(runner.childEnv(), std::vector<std::string>{"EXTRA=1"});
}

}  // namespace
}  // namespace brintel::run
