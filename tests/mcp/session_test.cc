// The session core without a transport: messages in, and what it hands its
// sink, with the client request each belongs to.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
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

}  // namespace
}  // namespace brintel::mcp
