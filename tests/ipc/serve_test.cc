/*
 * Exercises the request loop over a real stream socket: which frames get an answer, in what form
 * and order, and what makes Serve return. A test registers its handlers before the loop starts,
 * writes frames to fds_[1] and reads answers from the same descriptor, while the server thread
 * works on fds_[0]. Serve's return value lands in result_, which that thread writes without a
 * lock, so it may be read only after the join. Most tests get there through Finish; those in which
 * Serve must return by itself join directly and leave the daemon's end open.
 */
#include "ipc/serve.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ipc/frame.h"

namespace brintel::ipc {
namespace {

Envelope Request(std::string id, std::string method, RawJson payload = "") {
  return {"req", std::move(id), std::move(method), "", 0, std::move(payload), ""};
}

// Runs Serve on one end of a socket pair in a thread; the test plays the
// daemon on the other end.
class ServeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers to a caller that hung up fail with EPIPE, as in the service.
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    d_.Register("echo",
                [](const Context&, const Envelope& req) -> Result<RawJson> { return req.Payload; });
    d_.Register("boom", [](const Context&, const Envelope&) -> Result<RawJson> {
      return Error::New("boom");
    });
    d_.Register("empty",
                [](const Context&, const Envelope&) -> Result<RawJson> { return RawJson(); });
    d_.Register("bad-json", [](const Context&, const Envelope&) -> Result<RawJson> {
      return RawJson("{oops");
    });
    // The payload alone is MaxFrameSize + 2 bytes with its quotes, so it cannot fit a frame
    // whatever the envelope adds.
    d_.Register("huge", [](const Context&, const Envelope&) -> Result<RawJson> {
      return "\"" + std::string(MaxFrameSize, 'x') + "\"";
    });
  }
  // Order matters: closing the daemon's end gives a loop still reading its end of stream, so the
  // join can return, and fds_[0] stays open until the thread has stopped using it. After Finish,
  // fds_[1] is -1 and is not closed twice.
  void TearDown() override {
    if (fds_[1] >= 0) close(fds_[1]);
    if (server_.joinable()) server_.join();
    close(fds_[0]);
  }
  void Start(Context ctx = Context::Background()) {
    server_ = std::thread([this, ctx] { result_ = Serve(ctx, fds_[0], d_); });
  }
  // Closes the daemon's end and returns what Serve returned.
  Error Finish() {
    close(fds_[1]);
    fds_[1] = -1;
    server_.join();
    return result_;
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Send(const Envelope& env) { ASSERT_FALSE(WriteFrame(fds_[1], env)); }
  void SendRaw(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Blocks until a whole frame arrives. A failed read yields an empty Envelope, so the caller's
  // comparison fails instead of dereferencing an error.
  Envelope Receive() {
    auto env = ReadFrame(fds_[1]);
    EXPECT_TRUE(env.ok()) << env.error().message();
    return env.ok() ? *env : Envelope{};
  }
  // Encodes the decoded answer again, so tests compare one string that covers every encoded field,
  // not the raw bytes from the socket.
  std::string ReceiveBody() {
    auto env = Receive();
    std::string body;
    EXPECT_FALSE(EncodeEnvelope(env, body));
    return body;
  }

  int fds_[2] = {-1, -1};
  Dispatcher d_;
  std::thread server_;
  Error result_;
};

// The three skipped messages name a working handler, so answering one would put its id, such as
// s1, in front of the first expected answer. "REQ" shows that the type is matched by case.
TEST_F(ServeFixture, AnswersRequestsInOrderAndSkipsOtherTypes) {
  Start();
  Send({"reply", "s1", "echo", "", 0, "1", ""});
  Send({"REQ", "s2", "echo", "", 0, "2", ""});
  Send({"", "s3", "echo", "", 0, "3", ""});
  Send(Request("1", "echo", "{ \"b\" : [ 1 ],\n \"a\" : null }"));
  Send(Request("42", "no.such"));
  Send(Request("3", "boom", "{}"));
  Send(Request("4", "empty"));
  Send({"req", "5", "", "app", 7, "", ""});
  EXPECT_EQ(ReceiveBody(), R"({"type":"reply","req_id":"1","payload":{"b":[1],"a":null}})");
  EXPECT_EQ(ReceiveBody(), R"({"type":"err","req_id":"42","error":"method not found: no.such"})");
  EXPECT_EQ(ReceiveBody(), R"({"type":"err","req_id":"3","error":"boom"})");
  EXPECT_EQ(ReceiveBody(), R"({"type":"reply","req_id":"4"})");
  EXPECT_EQ(ReceiveBody(), R"({"type":"err","req_id":"5","error":"method not found: "})");
  EXPECT_FALSE(Finish());
}

TEST_F(ServeFixture, OversizedAnswerBecomesAnErrorAndTheLoopGoesOn) {
  Start();
  Send(Request("big", "huge"));
  Send(Request("next", "echo", "true"));
  // Reading two well-formed frames in a row also shows that no part of the huge reply reached the
  // stream before the error.
  EXPECT_EQ(ReceiveBody(),
            R"({"type":"err","req_id":"big","error":"ipc: frame exceeds max size"})");
  EXPECT_EQ(ReceiveBody(), R"({"type":"reply","req_id":"next","payload":true})");
  EXPECT_FALSE(Finish());
}

TEST_F(ServeFixture, UnencodableAnswerEndsTheLoopUnanswered) {
  Start();
  Send(Request("1", "bad-json"));
  // The daemon's end is still open, so only the failed encoding can end the loop; otherwise this
  // join would hang.
  server_.join();
  EXPECT_EQ(result_.message().rfind("ipc serve: write: ipc: marshal envelope: ", 0), 0u)
      << result_.message();
}

// Lengths are given explicitly because the literals contain NUL bytes. The header is a big-endian
// length: 00 00 00 0a announces 10 bytes. With none of them sent the end counts as clean, with two
// ("{}") it is an error. 00 10 00 01 announces 1,048,577 bytes and is refused without any body.
TEST_F(ServeFixture, EndOfStreamCases) {
  struct Case {
    std::string bytes;
    std::string want;  // "" means a clean end
  } cases[] = {
      {"", ""},
      {std::string("\0\0\0\x0a", 4), ""},  // ends right after a header
      {std::string("\0\0", 2), "ipc serve: read: unexpected EOF"},
      {std::string("\0\0\0\x0a{}", 6), "ipc serve: read: ipc: read body: unexpected EOF"},
      {std::string("\0\0\0\0", 4), "ipc serve: read: ipc: zero-length frame"},
      {std::string("\0\x10\0\x01", 4), "ipc serve: read: ipc: frame exceeds max size"},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh socket pair. The first round discards the pair the framework set up,
    // and the framework's own TearDown releases the last one.
    TearDown();
    SetUp();
    Start();
    SendRaw(c.bytes);
    EXPECT_EQ(Finish().message(), c.want);
  }
}

TEST_F(ServeFixture, InvalidJsonEndsTheLoopNamingTheReader) {
  Start();
  // The header announces 5 bytes and exactly 5 follow, so the failure comes from parsing and not
  // from a short read.
  SendRaw(std::string("\0\0\0\x05{\"a\":", 9));
  server_.join();
  const std::string& msg = result_.message();
  EXPECT_EQ(msg.rfind("ipc serve: read: ipc: unmarshal envelope: ", 0), 0u) << msg;
  EXPECT_GT(msg.size(), std::string("ipc serve: read: ipc: unmarshal envelope: ").size());
}

// Nothing is sent and the daemon's end stays open, so the cancelled context is the only thing that
// can make Serve return.
TEST_F(ServeFixture, DoneContextEndsTheLoopBetweenRequests) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Start(ctx);
  server_.join();
  EXPECT_TRUE(result_.SameAs(ErrCanceled));
}

TEST_F(ServeFixture, SecondHandlerStartsOnlyAfterFirstAnswerIsWritten) {
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  d_.Register("slow", [&](const Context&, const Envelope& req) -> Result<RawJson> {
    // A count above zero on entry means another call is still inside. The 50 ms sleep keeps the
    // first call there long enough for a concurrent second one to be noticed.
    if (running.fetch_add(1) > 0) overlap++;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    running--;
    return req.Payload;
  });
  Start();
  Send(Request("a", "slow", "1"));
  Send(Request("b", "slow", "2"));
  EXPECT_EQ(Receive().ReqID, "a");
  EXPECT_EQ(Receive().ReqID, "b");
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_FALSE(Finish());
}

// A handler that waits up to 10 s for its context and answers whether it
// was cancelled.
void RegisterWaiter(Dispatcher& d) {
  d.Register("wait", [](const Context& ctx, const Envelope&) -> Result<RawJson> {
    // The context's descriptor turns readable on cancellation, which ends the poll early. The poll
    // result is not needed, since ctx.Done() tells the two outcomes apart.
    pollfd p{ctx.fd(), POLLIN, 0};
    poll(&p, 1, 10'000);
    return RawJson(ctx.Done() ? "\"cancelled\"" : "\"finished\"");
  });
}

TEST_F(ServeFixture, CallerThatHangsUpCancelsItsRequest) {
  std::atomic<bool> cancelled{false};
  d_.Register("wait", [&](const Context& ctx, const Envelope&) -> Result<RawJson> {
    pollfd p{ctx.fd(), POLLIN, 0};
    poll(&p, 1, 10'000);
    cancelled = ctx.Done();
    return RawJson("null");
  });
  Start();
  Send(Request("1", "wait"));
  // Gives the handler time to enter its poll, so that the hang-up meets a running request.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  Finish();  // the daemon closes its end while the handler waits
  EXPECT_TRUE(cancelled.load());
  // Well under the handler's 10 s timeout, so passing means that the cancellation woke it. The
  // flag is needed because no answer can reach a closed peer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ServeFixture, HalfCloseAfterTheRequestStillGetsTheAnswer) {
  // The handler waits only briefly; a half-close must not cancel it.
  d_.Register("wait", [](const Context& ctx, const Envelope&) -> Result<RawJson> {
    pollfd p{ctx.fd(), POLLIN, 0};
    poll(&p, 1, 300);
    return RawJson(ctx.Done() ? "\"cancelled\"" : "\"finished\"");
  });
  Start();
  Send(Request("1", "wait"));
  // Ends only the sending direction: the service reads end of stream but can still write its
  // answer.
  ASSERT_EQ(shutdown(fds_[1], SHUT_WR), 0);
  EXPECT_EQ(ReceiveBody(), R"({"type":"reply","req_id":"1","payload":"finished"})");
  EXPECT_FALSE(Finish());
}

TEST_F(ServeFixture, HangUpOfOneConnectionLeavesTheOthers) {
  RegisterWaiter(d_);
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
  Error other_result;
  // Both loops share one dispatcher, but each has its own socket and its own context.
  std::thread other_server([&] { other_result = Serve(Context::Background(), other[0], d_); });
  Start();
  ASSERT_FALSE(WriteFrame(other[1], Request("o", "wait")));
  Send(Request("1", "wait"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Finish();
  // The other caller is still there: its request runs on, and is not cancelled.
  pollfd p{other[1], POLLIN, 0};
  // A cancelled waiter answers at once, so 500 ms of silence shows that this one is still waiting.
  EXPECT_EQ(poll(&p, 1, 500), 0);
  // Hanging up cancels the remaining waiter, so the join need not sit out the rest of its 10 s.
  close(other[1]);
  other_server.join();
  close(other[0]);
}

}  // namespace
}  // namespace brintel::ipc
