// The HTTP front as raw bytes on a socket: the refusals of the transport,
// its limits, and the streams, against a server in this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/methods.h"
#include "base/context.h"
#include "mcp/http/http_server.h"
#include "mcp/http_fixture.h"
#include "testing/temp_dir.h"

namespace brintel::mcp::http {
namespace {

using namespace std::chrono_literals;

// Each search starts one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Runs a server in this process, started and stopped around each test, so sessions do not carry
// over from one test to the next. service_ is built from runner_ and must stay declared after it.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpConfig c;
    c.allow_origins = {"https://app.example.com"};
    // SessionsAreLimited fills exactly this many sessions, and RefusalsTable needs room for two;
    // change the number only together with those tests.
    c.max_sessions = 3;
    // Short limits let the cut-short requests of RefusalsTable get their 408 after a fraction of a
    // second instead of holding up the run.
    c.read_times = {300ms, 300ms};
    // Start's result converts to true on an error, so false means that the server is up.
    ASSERT_FALSE(served_.Start(service_, std::move(c)));
  }
  void TearDown() override { served_.Stop(); }

  std::string Exchange(const std::string& request) { return served_.Exchange(request); }
  // A new session's id.
  std::string Initialize() { return SessionIdOf(Exchange(Post(kInitialize))); }

  run::Runner runner_ = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service_{runner_, {Mode{}, 50000, "9.9.9"}};
  ServedHttp served_;
};

// Sends each request of a table and compares the status line and a part of the body. Two sessions
// are opened first: `sid` stays alive for the cases that need a valid one, and `gone` is deleted
// at once to serve as the id of an ended session.
TEST_F(HttpTest, RefusalsTable) {
  const std::string sid = Initialize();
  const std::string gone = Initialize();
  EXPECT_NE(sid, gone);
  EXPECT_NE(Exchange("DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nMcp-Session-Id: " + gone +
                     "\r\nConnection: close\r\n\r\n")
                .find("HTTP/1.1 200 OK"),
            std::string::npos);
  // Post takes further header lines as its second argument, each with its own CRLF, so a case can
  // append one more header to this string.
  const std::string in = "Mcp-Session-Id: " + sid + "\r\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  // The size cases sit just past their limits. 16 MiB is 16777216 bytes, so a Content-Length of
  // 16777217 is one too many, and it is refused although only one byte of the body was sent. The
  // 70000 bytes of padding exceed the 65536 of 64 KiB. The two slow-client cases stop sending and
  // wait for the server's read limit.
  struct Case {
    std::string what, request, status, body;  // body: a part of the answer's body
  } cases[] = {
      {"bad Origin", Post(ping, in + "Origin: http://evil.example.com\r\n"), "403 Forbidden",
       "Origin http://evil.example.com is not allowed"},
      {"Origin null", Post(ping, in + "Origin: null\r\n"), "403 Forbidden", "is not allowed"},
      {"a loopback Origin", Post(ping, in + "Origin: http://localhost:5173\r\n"), "200 OK",
       R"("id":7,"result":{})"},
      {"an allowed Origin", Post(ping, in + "Origin: https://app.example.com\r\n"), "200 OK",
       R"("result":{})"},
      {"rebinding Host",
       "POST /mcp HTTP/1.1\r\nHost: evil.example.com:80\r\nConnection: close\r\n\r\n",
       "403 Forbidden", "the Host header must name"},
      {"no session", Post(ping), "400 Bad Request", "the Mcp-Session-Id header is required"},
      {"unknown session", Post(ping, "Mcp-Session-Id: 00112233445566778899aabbccddeeff\r\n"),
       "404 Not Found", R"("code":-32001)"},
      {"deleted session", Post(ping, "Mcp-Session-Id: " + gone + "\r\n"), "404 Not Found",
       "Session not found"},
      {"malformed JSON", Post(R"({"jsonrpc":"2.0",)", in), "400 Bad Request",
       R"("id":null,"error":{"code":-32700)"},
      {"batch", Post("[" + ping + "]", in), "400 Bad Request",
       R"("code":-32600,"message":"Invalid Request: batches are not supported)"},
      {"GET without Accept: text/event-stream",
       "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n" + in +
           "Connection: close\r\n\r\n",
       "406 Not Acceptable", "Accept: text/event-stream"},
      {"POST accepting JSON only", Post(ping, in).replace(0, 0, ""), "200 OK", R"("result":{})"},
      {"wrong Content-Type",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" + in +
           "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
       "415 Unsupported Media Type", "send application/json"},
      {"unsupported protocol version", Post(ping, in + "MCP-Protocol-Version: 1999-01-01\r\n"),
       "400 Bad Request", "unsupported MCP-Protocol-Version 1999-01-01"},
      {"a known protocol version", Post(ping, in + "MCP-Protocol-Version: 2025-03-26\r\n"),
       "200 OK", R"("result":{})"},
      {"a notification", Post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", in),
       "202 Accepted", ""},
      {"a response", Post(R"({"jsonrpc":"2.0","id":99,"result":{}})", in), "202 Accepted", ""},
      {"another path", "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       "404 Not Found", "the MCP endpoint is /mcp"},
      {"another method", "PUT /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       "405 Method Not Allowed", "takes POST, GET and DELETE"},
      {"oversized body",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Content-Length: 16777217\r\n\r\n{",
       "413 Payload Too Large", "at most 16 MiB"},
      {"oversized headers",
       "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(70000, 'x') + "\r\n\r\n",
       "431 Request Header Fields Too Large", "64 KiB"},
      {"slow client: headers cut short", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n",
       "408 Request Timeout", "did not arrive in time"},
      {"slow client: body cut short",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Content-Length: 100\r\n\r\n{",
       "408 Request Timeout", "did not arrive in time"},
      {"malformed HTTP", "POST /mcp HTTP/9\r\n\r\n", "400 Bad Request", "malformed HTTP"},
  };
  for (const Case& c : cases) {
    const std::string got = Exchange(c.request);
    // The CRLF is part of the comparison, so the reason phrase has to match in full and not only
    // the number.
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.what << ":\n" << got;
    // The body begins 4 characters after the start of the blank line's CRLF pair. With no blank
    // line, npos + 4 wraps round to 3, and the min with the size keeps substr in range even for an
    // empty answer.
    const std::string body = got.substr(std::min(got.size(), got.find("\r\n\r\n") + 4));
    // An empty `c.body` is found at position 0 of any text, so the two 202 cases check the status
    // alone.
    EXPECT_NE(body.find(c.body), std::string::npos) << c.what << ":\n" << got;
  }
  // None of it ended the server or the session.
  EXPECT_NE(Exchange(Post(ping, in)).find(R"({"jsonrpc":"2.0","id":7,"result":{}})"),
            std::string::npos);
}

// Three sessions reach max_sessions, so a fourth initialize gets 503. Deleting one frees its
// place, the next initialize succeeds, and the count is back at 3.
TEST_F(HttpTest, SessionsAreLimited) {
  std::string ids[3];
  for (std::string& id : ids) id = Initialize();
  // The request is written out and not sent through Initialize, because here the status line
  // matters and not the session id.
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
  EXPECT_TRUE(Exchange(Post(init)).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
  Exchange("DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nMcp-Session-Id: " + ids[0] +
           "\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(Exchange(Post(init)).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(served_.server().Sessions(), 3u);
}

// Messages before the answer make the answer an event stream: a priming
// event, then the call's log line, then the answer, each with its id.
TEST_F(HttpTest, MessagesBeforeTheAnswerMakeAStream) {
  const std::string sid = Initialize();
  const std::string in = "Mcp-Session-Id: " + sid + "\r\n";
  // The session's log level is set to info first, so that the tool call below has a log message to
  // send ahead of its answer.
  Exchange(Post(R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{"level":"info"}})",
                in));
  const std::string got = Exchange(Post(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"duckdb_query_csv","arguments":{"sql":"SELECT repeat('x', 5000000) AS x"}}})",
      in));
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 300);
  EXPECT_NE(got.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(got.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  // The search is case-sensitive, so it finds the "id: " field of an event and would pass over a
  // header such as "Mcp-Session-Id: ". The JSON ids have no space after the colon and do not match
  // either.
  const size_t primer = got.find("id: ");
  const size_t log = got.find("data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"");
  const size_t answer = got.find("data: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\"");
  ASSERT_NE(primer, std::string::npos);
  ASSERT_NE(log, std::string::npos) << got.substr(0, 600);
  ASSERT_NE(answer, std::string::npos);
  // All three positions were checked against npos before, so these comparisons cannot pass on a
  // missing part.
  EXPECT_LT(primer, log);
  EXPECT_LT(log, answer);
  // A chunk of length 0 ends a chunked body; the first CRLF here belongs to the chunk before it.
  EXPECT_TRUE(got.ends_with("\r\n0\r\n\r\n")) << "the stream ends after the answer";
}

// The GET stream carries what belongs to no request, with event ids, and a
// GET with Last-Event-ID gets what followed that event again.
TEST_F(HttpTest, GetStreamResumesAfterLastEventId) {
  const std::string sid = Initialize();
  // The header block is left open, without its blank line, so that the second GET can add
  // Last-Event-ID to the same text.
  const std::string get =
      "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
      "Mcp-Session-Id: " +
      sid + "\r\n";
  // The test reaches the session inside the server, because a notification sent from here belongs
  // to no request and therefore goes to the GET stream.
  std::shared_ptr<HttpSession> s = served_.server().FindSession(sid);
  ASSERT_TRUE(s);
  std::string first_id;
  {
    Client c(served_.port());
    c.Send(get + "\r\n");
    // Waiting for the priming event makes sure that the stream is open before the first
    // notification is sent.
    const std::string head = c.Read("data: \n\n");  // the priming event
    ASSERT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
    std::string got;
    // Sends one notification at a time and waits until the client has seen it, so all three have
    // reached the stream before it drops. "never" does not occur in the stream, so Read returns
    // after its 50 ms with all the text so far, the priming event included. A closed connection
    // also ends the wait.
    for (size_t i = 1; i <= 3; ++i) {
      s->session().Notify("notifications/tools/list_changed", "", "");
      while (Count(got, "list_changed") < i && !c.closed()) got = c.Read("never", 50ms);
    }
    // The first "id: " after the end of the priming event belongs to the first notification.
    const size_t at = got.find("id: ", got.find("data: \n\n"));
    ASSERT_NE(at, std::string::npos) << got;
    // Skips the 4 characters of "id: " and stops before the newline. With `at` at 100 and the
    // newline at 106, the length is 106 - 100 - 4 = 2.
    first_id = got.substr(at + 4, got.find('\n', at) - at - 4);
  }
  // The stream dropped after three events; resume after the first.
  Client c(served_.port());
  c.Send(get + "Last-Event-ID: " + first_id + "\r\n\r\n");
  // Waits up to 5 s for a first replayed notification; the next Read then collects for another 200
  // ms, long enough to show the second one and any event that should not be there.
  const std::string got = c.Read("list_changed\"}\n\n", 5s);
  const std::string again = c.Read("never", 200ms);
  // Three notifications were sent and the client resumes after the first, so the second and third
  // come again.
  EXPECT_EQ(Count(again, "list_changed"), 2u) << again;
  // The newline in the search keeps an id from matching a longer one that starts with the same
  // characters.
  EXPECT_EQ(again.find("id: " + first_id + "\n"), std::string::npos) << again;
}

// DELETE ends the session: a call under way is cancelled and its POST ends.
TEST_F(HttpTest, DeleteDuringACallEndsIt) {
  const std::string sid = Initialize();
  Client call(served_.port());
  // The sum runs over ten trillion rows, so the call does not finish by itself within the test and
  // only a cancel can end it. The literal is delimited with j because the SQL ends in a
  // parenthesis followed by a quote, which would close a plain raw string.
  call.Send(Post(
      R"j({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":"SELECT sum(hash(range)) FROM range(10000000000000)"}}})j",
      "Mcp-Session-Id: " + sid + "\r\n"));
  // The shared pointer keeps the session object alive after the DELETE, so its calls can still be
  // looked at below. The wait that follows makes sure that the call is under way first; otherwise
  // the DELETE might come before it.
  std::shared_ptr<HttpSession> s = served_.server().FindSession(sid);
  ASSERT_TRUE(s);
  while (!s->session().Running("5")) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(Exchange("DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nMcp-Session-Id: " + sid +
                       "\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 200 OK\r\n"));
  const std::string got = call.Read();
  // The waiting POST is answered as a request to a session that no longer exists.
  EXPECT_TRUE(got.starts_with("HTTP/1.1 404 Not Found\r\n")) << got;
  // Cancelling takes a moment to reach the query, so the test allows 5 s before it checks that the
  // call is gone.
  EXPECT_TRUE(s->session().WaitIdle(5s));
  EXPECT_FALSE(s->session().Running("5"));
}

// A client that hangs up on its POST cancels the call it waited for.
TEST_F(HttpTest, AHangUpCancelsTheCall) {
  const std::string sid = Initialize();
  std::shared_ptr<HttpSession> s = served_.server().FindSession(sid);
  ASSERT_TRUE(s);
  {
    // The block ends the client's life, which closes its socket while the query is still running.
    // Before that it waits for Running("6"), so the hang-up meets a call that has started.
    Client call(served_.port());
    call.Send(Post(
        R"j({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":"SELECT sum(hash(range)) FROM range(10000000000000)"}}})j",
        "Mcp-Session-Id: " + sid + "\r\n"));
    while (!s->session().Running("6")) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(s->session().WaitIdle(5s));
  EXPECT_FALSE(s->session().Running("6"));
  // Unlike a DELETE, a dropped connection ends only its call; the session can still be found by
  // its id.
  EXPECT_TRUE(served_.server().FindSession(sid)) << "the session goes on";
}

// HTTPS with --tls-cert and --tls-key: a client that trusts the certificate
// initializes a session; files that are not a matching pair stop the start.
TEST(HttpTls, ServesHttpsWithTheCertificate) {
  testing::TempDir dir;
  const std::string cert = dir.path() + "/cert.pem", key = dir.path() + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                         "-nodes -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -days 2 "
                         "-keyout '" +
                         key + "' -out '" + cert + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  run::Runner runner = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service{runner, {Mode{}, 50000, "9.9.9"}};
  Context stop = Context::Background().WithCancel();
  HttpConfig c;
  c.address = *ParseListenAddress("127.0.0.1:0");
  c.tls_cert = cert;
  c.tls_key = cert;  // not a key
  // The key option points to the certificate's file, so Open fails, and its message has to name
  // the option with the path that was given.
  EXPECT_NE(HttpServer(service, c, stop).Open().message().find("--tls-key " + cert),
            std::string::npos);
  c.tls_key = key;
  HttpServer server(service, c, stop);
  // Open comes before Url, since the port asked for is 0 and the real one is known only after
  // binding.
  ASSERT_FALSE(server.Open());
  EXPECT_TRUE(server.Url().starts_with("https://127.0.0.1:")) << server.Url();
  // Serve blocks until `stop` is cancelled, so it needs a thread of its own.
  std::thread serving([&] { server.Serve(); });
  const std::string url = server.Url();
  // The port follows the last colon of the URL, the earlier one being that of "https:"; stoi
  // ignores what comes after the digits.
  Client tcp(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, cert.c_str(), nullptr), 1);
  // With SSL_VERIFY_PEER the handshake itself fails on a certificate that is not trusted, so a
  // successful SSL_connect proves the right one was served.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  // The TLS layer only borrows the descriptor: freeing `ssl` leaves the socket to `tcp`, which has
  // to outlive it.
  SSL_set_fd(ssl, tcp.fd());
  SSL_set1_host(ssl, "127.0.0.1");
  ASSERT_EQ(SSL_connect(ssl), 1);
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
  const std::string req =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(SSL_write(ssl, req.data(), static_cast<int>(req.size())), static_cast<int>(req.size()));
  std::string got;
  char buf[4096];
  // The request asks for Connection: close, so the answer is complete when the server ends the
  // connection and SSL_read returns 0 or less.
  for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_NE(got.find("Mcp-Session-Id: "), std::string::npos);
  EXPECT_NE(got.find(R"("serverInfo":{"name":"brintel")"), std::string::npos);
  // Cancel has to come before join, or Serve would not return and the test would hang.
  stop.Cancel();
  serving.join();
}

// Opens the same non-loopback address three times with one more setting each time. Without
// authorization Open refuses; with it, Open asks for TLS or a proxy; with behind_proxy set it
// succeeds.
TEST(HttpStartUp, NonLoopbackBindsNeedAuthorizationAndTls) {
  run::Runner runner = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service{runner, {Mode{}, 50000, "9.9.9"}};
  HttpConfig c;
  c.address = *ParseListenAddress("0.0.0.0:0");
  HttpServer server(service, c, Context::Background());
  EXPECT_NE(server.Open().message().find("serving it needs authorization configured"),
            std::string::npos);

  // With authorization, still TLS or a proxy that terminates it.
  struct Everyone : Authorization {
    // Serves only to have an Authorization configured. No request is sent in this test, so the two
    // methods just satisfy the interface.
    Verdict Check(const Request&) override { return {}; }
    std::optional<std::string> Serve(const Request&, bool) override { return std::nullopt; }
  };
  c.authorization = std::make_shared<Everyone>();
  HttpServer plain(service, c, Context::Background());
  EXPECT_NE(plain.Open().message().find("serve it with --tls-cert and --tls-key, or with "
                                        "--behind-proxy"),
            std::string::npos);
  c.behind_proxy = true;
  HttpServer proxied(service, c, Context::Background());
  EXPECT_FALSE(proxied.Open());
  // Running without TLS is allowed here but is stated in the server's description.
  EXPECT_NE(proxied.Describe().find("without TLS (--behind-proxy"), std::string::npos);
}

// Sessions unused past the idle limit end; one with a request under way
// does not; ids are random and distinct.
TEST(SessionTable, IdleSessionsEnd) {
  run::Runner runner = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service{runner, {Mode{}, 50000, "9.9.9"}};
  // Allows 10 sessions and an idle time of 20 ms, which the 30 ms sleep below exceeds.
  SessionTable table(service, Context::Background(), 10, 20ms);
  std::shared_ptr<HttpSession> idle = table.Create(), busy = table.Create();
  ASSERT_TRUE(idle && busy);
  EXPECT_NE(idle->id(), busy->id());
  EXPECT_EQ(idle->id().size(), 32u);
  // Marks a request as under way in this session, which exempts it from the sweep; the Leave
  // further down is its counterpart.
  busy->Enter();
  std::this_thread::sleep_for(30ms);  // past the idle limit
  table.Sweep();
  // The table has dropped the session, but `idle` still holds the object, so the next line can
  // check that it was ended and not merely forgotten.
  EXPECT_FALSE(table.Find(idle->id()));
  EXPECT_TRUE(idle->session().Ended());
  EXPECT_TRUE(table.Find(busy->id()));
  busy->Leave();
  table.EndAll();
  EXPECT_EQ(table.Size(), 0u);
}

TEST(ListenAddress, FormsAndLoopback) {
  struct Case {
    std::string text, host;
    int port;  // -1: refused
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, true},
      {":9000", "127.0.0.1", 9000, true},
      {"[::1]:80", "::1", 80, true},
      {"localhost:0", "localhost", 0, true},
      {"127.9.9.9:1", "127.9.9.9", 1, true},
      {"0.0.0.0:443", "0.0.0.0", 443, false},
      {"[::]:443", "::", 443, false},
      {"example.com:1", "example.com", 1, false},
      {"127.0.0.1", "", -1, false},
      {"127.0.0.1:70000", "", -1, false},
      {"::1:80", "", -1, false},
      {"127.0.0.1:8x", "", -1, false},
  };
  for (const Case& c : cases) {
    Result<ListenAddress> a = ParseListenAddress(c.text);
    // Port 0 is valid, so only the -1 rows expect a refusal; they have no value to compare and are
    // skipped by the next line.
    ASSERT_EQ(a.ok(), c.port >= 0) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->loopback, c.loopback) << c.text;
  }
}

// Compares a policy for a loopback server with one for a server open to the network. The first
// allowed origin is given with a trailing slash, which must make no difference.
TEST(OriginPolicy, LoopbackAndAllowedOrigins) {
  const OriginPolicy loopback(true, {"https://app.example.com/"});
  const OriginPolicy wide(false, {"https://app.example.com"});
  // Loopback origins pass on any port, but only for the loopback server. Scheme and host compare
  // without regard to case, yet http does not match an allowed https. "localhost.evil.com" shows
  // that the whole host must match, not its beginning.
  struct Case {
    std::string origin;
    bool on_loopback, on_wide;
  } cases[] = {
      {"http://localhost:5173", true, false},
      {"https://127.0.0.1", true, false},
      {"http://[::1]:8080", true, false},
      {"HTTP://LOCALHOST", true, false},
      {"https://app.example.com", true, true},
      {"https://APP.example.com", true, true},
      {"http://app.example.com", false, false},
      {"http://localhost.evil.com", false, false},
      {"null", false, false},
      {"file://localhost", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loopback.OriginAllowed(c.origin), c.on_loopback) << c.origin;
    EXPECT_EQ(wide.OriginAllowed(c.origin), c.on_wide) << c.origin;
  }
  // The Host check of a loopback server accepts loopback names with or without a port, and refuses
  // other names and an empty one. The wide server accepts a name that is not in its list.
  EXPECT_TRUE(loopback.HostAllowed("127.0.0.1:8080", true));
  EXPECT_TRUE(loopback.HostAllowed("[::1]", true));
  EXPECT_FALSE(loopback.HostAllowed("evil.example.com", true));
  EXPECT_FALSE(loopback.HostAllowed("", false));
  EXPECT_TRUE(wide.HostAllowed("mcp.example.com", true));
}

}  // namespace
}  // namespace brintel::mcp::http
