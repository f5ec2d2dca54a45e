// The session core without a transport: messages in, and what it hands its
// sink, with the client request each belongs to.
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/methods.h"
#include "base/context.h"
#include "mcp/jsonrpc.h"
#include "mcp/session.h"
#include "testing/temp_dir.h"

namespace brintel::mcp {
namespace {

// Collects what the session sends; Wait blocks until `n` messages came.
class Collector {
 public:
  Sink sink() {
    return [this](Outgoing o) {
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back(std::move(o));
      cv_.notify_all();
    };
  }
  std::vector<Outgoing> Wait(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(20), [&] { return got_.size() >= n; }))
        << got_.size() << " of " << n;
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Outgoing> got_;
};

class SessionTest : public ::testing::Test {
 protected:
  run::Runner runner_ = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service_{runner_, {Mode{}, 50000, "9.9.9"}};
  Collector out_;
  std::shared_ptr<Session> session_ = Session::Start(service_, Context::Background(), out_.sink());

  void Receive(std::string_view line) { session_->Receive(ParseMessage(line)); }
  ~SessionTest() override {
    session_->End();
    EXPECT_TRUE(session_->WaitIdle(std::chrono::seconds(10)));
  }
};

TEST_F(SessionTest, AnswersBelongToTheirRequests) {
  Receive(
      R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{"roots": {}}}})");
  Receive(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"duckdb_query_json","arguments":{"sql":"SELECT 42 AS x"}}})");
  Receive(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  Receive("not json");
  std::vector<Outgoing> got = out_.Wait(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].related, R"("a")");
  EXPECT_TRUE(got[0].answer);
  EXPECT_EQ(got[1].related, "");  // a parse error belongs to no request
  EXPECT_TRUE(got[1].line.starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700)"));
  EXPECT_EQ(got[2].related, "7");
  EXPECT_TRUE(got[2].answer);
  EXPECT_NE(got[2].line.find(R"("structuredContent":{"rows":[{"x":42}])"), std::string::npos)
      << got[2].line;
  EXPECT_EQ(session_->ProtocolVersion(), "2025-06-18");
  EXPECT_EQ(session_->ClientCapabilities(), R"({"roots":{}})");
}

TEST_F(SessionTest, TheServersRequestsGetTheirResponses) {
  struct Case {
    std::string response;  // to the id the request was sent with, spelt as $
    std::string want;      // the result's text, or "error: " and its message
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":$,"result":{"roots":[]}})", R"({"roots":[]})"},
      {R"({"jsonrpc":"2.0","id":$,"error":{"code":-32601,"message":"no roots"}})",
       "error: the client answered: no roots"},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    std::string reply;
    session_->Ask("roots/list", "", "9",
                  [&](Result<std::string> r) { reply = r ? *r : "error: " + r.error().message(); });
    std::vector<Outgoing> got = out_.Wait(++sent);
    const Outgoing& ask = got.back();
    EXPECT_EQ(ask.related, "9");
    EXPECT_FALSE(ask.answer);
    Message m = ParseMessage(ask.line);
    ASSERT_EQ(m.kind, Message::kRequest) << ask.line;
    EXPECT_EQ(m.method, "roots/list");
    // An unknown id is ignored; the right one reaches the asker.
    Receive(R"({"jsonrpc":"2.0","id":"elsewhere","result":{}})");
    EXPECT_EQ(reply, "");
    std::string response = c.response;
    response.replace(response.find('$'), 1, m.id);
    Receive(response);
    EXPECT_EQ(reply, c.want);
    // A second response to the same id finds nobody.
    reply.clear();
    Receive(response);
    EXPECT_EQ(reply, "");
  }
}

TEST_F(SessionTest, EndingFailsWhatIsAskedAndCancelsCalls) {
  Receive(
      R"j({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":"SELECT sum(hash(range)) FROM range(10000000000000)"}}})j");
  EXPECT_TRUE(session_->Running("1"));
  std::string reply = "none";
  session_->Ask("roots/list", "", "",
                [&](Result<std::string> r) { reply = r ? *r : r.error().message(); });
  session_->End();
  EXPECT_EQ(reply, "context canceled");
  EXPECT_TRUE(session_->WaitIdle(std::chrono::seconds(10)));
  EXPECT_FALSE(session_->Running("1"));
  // Asked once ended: fails at once, and nothing more is sent.
  session_->Ask("roots/list", "", "",
                [&](Result<std::string> r) { reply = r ? *r : r.error().message(); });
  EXPECT_EQ(reply, "context canceled");
  session_->Notify("notifications/message", "{}", "");
  EXPECT_EQ(out_.Wait(1).size(), 1u);  // the first request only: no answer to the call
}

// A request whose authorization does not extend to writing gets the
// read-only behaviour of a read-write program, after one that may write
// has made the database.
TEST(SessionAccess, ACallThatMayNotWriteRunsReadOnly) {
  testing::TempDir dir;
  run::Runner runner = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service{runner, {Mode{dir.path() + "/w.db", true}, 50000, "9.9.9"}};
  Collector out;
  auto session = Session::Start(service, Context::Background(), out.sink());
  auto create = [](int id, std::string_view table) {
    return ParseMessage(
        R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
        R"(,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":"CREATE TABLE )" +
        std::string(table) + R"( AS SELECT 1 AS i"}}})");
  };
  session->Receive(create(1, "t"), true);
  std::vector<Outgoing> got = out.Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line.find(R"("isError":true)"), std::string::npos) << got[0].line;
  session->Receive(create(2, "u"), false);
  got = out.Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].line.find(R"("isError":true)"), std::string::npos) << got[1].line;
  EXPECT_NE(got[1].line.find("attached in read-only mode"), std::string::npos) << got[1].line;
  session->End();
  EXPECT_TRUE(session->WaitIdle(std::chrono::seconds(10)));
}

// A call's log lines reach the client at the level it set, beside the call
// they belong to; before logging/setLevel, none do.
TEST_F(SessionTest, LogLinesFollowTheLevelSet) {
  const std::string big =
      R"({"jsonrpc":"2.0","id":$,"method":"tools/call","params":{"name":"duckdb_query_csv","arguments":{"sql":"SELECT repeat('x', 5000000) AS x"}}})";
  auto call = [&](std::string id) {
    std::string line = big;
    line.replace(line.find('$'), 1, id);
    Receive(line);
  };
  size_t seen = 0;
  call("1");  // no level set: the answer only
  std::vector<Outgoing> got = out_.Wait(seen += 1);
  EXPECT_TRUE(got.back().answer) << got.back().line;

  Receive(R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{"level":"loud"}})");
  got = out_.Wait(seen += 1);
  EXPECT_NE(got.back().line.find(R"("code":-32602)"), std::string::npos) << got.back().line;
  Receive(R"({"jsonrpc":"2.0","id":3,"method":"logging/setLevel","params":{"level":"warning"}})");
  got = out_.Wait(seen += 1);
  EXPECT_EQ(got.back().line, "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n");

  call("4");  // the cap's warning, then the answer
  got = out_.Wait(seen += 2);
  EXPECT_EQ(
      got[seen - 2].line,
      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"warning","logger":"brintel","data":"standard output reached the 4 MiB cap and was cut there"}})"
      "\n");
  EXPECT_EQ(got[seen - 2].related, "4");
  EXPECT_FALSE(got[seen - 2].answer);
  EXPECT_TRUE(got[seen - 1].answer);

  Receive(R"({"jsonrpc":"2.0","id":5,"method":"logging/setLevel","params":{"level":"error"}})");
  call("6");  // below the level now: the answer only
  got = out_.Wait(seen += 2);
  EXPECT_EQ(got.size(), seen);
  EXPECT_EQ(got.back().related, "6");
  EXPECT_TRUE(got.back().answer);
}

// Read-write calls on one file take turns, and the one that waits says so.
TEST(SessionTurns, AWaitingCallSaysSo) {
  const std::string db = ::testing::TempDir() + "turns-" + std::to_string(getpid()) + ".duckdb";
  run::Runner runner = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service{runner, {Mode{db, true}, 50000, "9.9.9"}};
  Collector out;
  std::shared_ptr<Session> s = Session::Start(service, Context::Background(), out.sink());
  s->Receive(ParseMessage(
      R"({"jsonrpc":"2.0","id":0,"method":"logging/setLevel","params":{"level":"info"}})"));
  const std::string endless =
      R"j({"jsonrpc":"2.0","id":$,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":"SELECT sum(hash(range)) FROM range(10000000000000)"}}})j";
  for (std::string id : {"1", "2"}) {
    std::string line = endless;
    line.replace(line.find('$'), 1, id);
    s->Receive(ParseMessage(line));
    // The first call holds its turn before the second comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.turns()->Calls(app::databaseTurns::Key(db)) == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::vector<Outgoing> got = out.Wait(2);
  EXPECT_EQ(got[1].related, "2");
  EXPECT_NE(got[1].line.find(R"("level":"info","logger":"brintel","data":"waits for its turn on )" +
                             db + " behind 1 call\"}"),
            std::string::npos)
      << got[1].line;
  s->End();
  EXPECT_TRUE(s->WaitIdle(std::chrono::seconds(10)));
  unlink(db.c_str());
}

}  // namespace
}  // namespace brintel::mcp
