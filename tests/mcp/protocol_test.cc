// The protocol as a client meets it, without a client library: lines in,
// lines out, through the server on a pair of pipes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/methods.h"
#include "base/context.h"
#include "base/json.h"
#include "mcp/jsonrpc.h"
#include "mcp/line_reader.h"
#include "mcp/session.h"
#include "mcp/stdio_server.h"

namespace brintel::mcp {
namespace {

// A server on pipes: Send writes lines, Answers reads what came back until
// the answer to a ping that marks the end.
class PipeServer {
 public:
  // Members are built in the order they are declared below, not the order written here: pipes_
  // comes first because reader_ needs its read end. The version "9.9.9" in the default config is
  // what the initialize test expects back in serverInfo.
  explicit PipeServer(ServerConfig config = {Mode{}, 50000, "9.9.9"})
      : runner_(app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb")),
        service_(runner_, std::move(config)),
        server_(service_),
        reader_(pipes_.out[0]) {
    to_server_ = pipes_.in[1];
    from_server_ = pipes_.out[0];
    // Started in the body, when the members the thread uses are all built. The thread owns the
    // server's two pipe ends and closes them after Serve returns; closing w turns a server that
    // stops early into an end of file for Collect, which would otherwise wait for more.
    thread_ = std::thread([this, r = pipes_.in[0], w = pipes_.out[1]] {
      server_.Serve(stop_, r, w);
      close(r);
      close(w);
    });
  }
  ~PipeServer() {
    // The order matters. Closing the write end gives the server its end of input, and since stop_
    // is not cancelled here, that is what lets Serve return and join finish. The read end is
    // closed last, because a write into a pipe with no reader raises SIGPIPE. A value of -1 means
    // the input is closed already.
    if (to_server_ >= 0) close(to_server_);
    thread_.join();
    close(from_server_);
  }

  void Send(std::string_view bytes) {
    // write may take only part of the bytes, so the loop goes on with what is left. A failed
    // ASSERT_GT leaves Send alone, not the test that called it.
    while (!bytes.empty()) {
      ssize_t n = write(to_server_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The lines answered before the marker ping's answer, in order.
  static constexpr std::string_view kMarker =
      "{\"jsonrpc\":\"2.0\",\"id\":\"end\",\"method\":\"ping\"}\n";
  // Silence cannot be waited for, so the marker's answer stands for the end: a line that gets no
  // answer yields an empty vector without any timeout. An answer sent after the marker's is not
  // seen here and would turn up in the next call.
  std::vector<std::string> Answers() {
    Send(kMarker);
    return Collect();
  }
  // The lines answered before the marker's answer.
  std::vector<std::string> Collect() {
    std::vector<std::string> lines;
    std::string line;
    // The marker must be sent already or be on its way from another thread, or only the server's
    // end stops this loop. A status other than kLine, kTooLong included, fails the test.
    while (reader_.Next(Context::Background(), line) == LineReader::kLine) {
      // Lines come from the reader without their newline, so the marker's answer is compared
      // without one. No other request may use the id "end", or its answer could cut the list
      // short.
      if (line == "{\"jsonrpc\":\"2.0\",\"id\":\"end\",\"result\":{}}") return lines;
      lines.push_back(line);
    }
    ADD_FAILURE() << "the server ended";
    return lines;
  }
  // When there is not exactly one answer, the result is a text such as "answers: 0", which makes
  // the caller's comparison fail and shows the count. The line must hold no newline of its own,
  // since each newline ends a message.
  std::string One(std::string_view line) {
    Send(std::string(line) + "\n");
    std::vector<std::string> got = Answers();
    return got.size() == 1 ? got[0] : "answers: " + std::to_string(got.size());
  }
  void CloseInput() {
    close(to_server_);
    to_server_ = -1;
  }
  LineReader& reader() { return reader_; }

 private:
  // The array `in` carries the client's lines to the server and `out` the answers back; index 0 is
  // the read end, 1 the write end. O_CLOEXEC keeps them out of programs the server starts: a child
  // holding a copy of a write end would keep the end of file from the reader.
  struct pipes {
    pipes() {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
      EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    }
    int in[2], out[2];
  } pipes_;
  run::Runner runner_;
  Service service_;
  StdioServer server_;
  Context stop_ = Context::Background().WithCancel();
  LineReader reader_;
  int to_server_ = -1, from_server_ = -1;
  // ~PipeServer joins it before any member is destroyed, as the thread uses server_ and stop_.
  // Destroying a std::thread that is still joinable ends the program.
  std::thread thread_;
};

TEST(Protocol, RawMessagesTable) {
  struct Case {
    std::string line;
    std::string answer;  // "" for no answer
  } cases[] = {
      {"not json",
       R"j({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid character 'o' in literal null (expecting 'u')"}})j"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: unexpected end of JSON input"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the line is not valid UTF-8"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batches are not supported; send one message per line"}})"},
      {"42",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message is a JSON object"}})"},
      {R"({"id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""}})"},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":1})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: a request needs a \"method\""}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":7})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: \"method\" must be a string"}})"},
      // An id of each JSON type: strings and numbers are echoed as sent.
      {R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"a","result":{}})"},
      {R"({"jsonrpc":"2.0","id":"\u0041","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"A","result":{}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-1.5e3,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":-1.5e3,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"duckdb_help"}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Unknown tool: duckdb_help"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: tools/call needs the tool's \"name\""}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":["duckdb_version"]})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: \"params\" must be an object"}})"},
      // A notification with an id is a request, and no notification is.
      {R"({"jsonrpc":"2.0","id":9,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"Invalid Request: notifications/initialized is a notification and takes no id"}})"},
      // Notifications, known or not, and responses get no answer.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":404}})", ""},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", ""},
      {"", ""},
      {"  \r", ""},
  };
  // One server takes the whole table, so each refused line must also leave it able to serve the
  // next.
  PipeServer s;
  for (const Case& c : cases) {
    s.Send(c.line + "\n");
    std::vector<std::string> got = s.Answers();
    if (c.answer.empty()) {
      EXPECT_TRUE(got.empty()) << c.line << " -> " << (got.empty() ? "" : got[0]);
    } else {
      // Must stop the test on a mismatch, since got[0] is read next.
      ASSERT_EQ(got.size(), 1u) << c.line;
      EXPECT_EQ(got[0], c.answer) << c.line;
    }
  }
}

// A version outside the first four is no error: "2024-10-07" and "banana" are both answered with
// 2025-11-25. The same server takes all six initialize requests.
TEST(Protocol, InitializeNegotiatesTheVersion) {
  struct Case {
    std::string asked, answered;
  } cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"banana", "2025-11-25"},
  };
  PipeServer s;
  for (const Case& c : cases) {
    const std::string got =
        s.One(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
              c.asked + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    // The expected text stops where the instructions begin, so their wording may change; the Valid
    // check below covers the rest of the line.
    const std::string want =
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")" + c.answered +
        R"(","capabilities":{"logging":{},"tools":{"listChanged":false}},"serverInfo":{"name":"brintel","version":"9.9.9"},"instructions":)";
    EXPECT_TRUE(got.starts_with(want)) << got;
    EXPECT_TRUE(json::Valid(got)) << got;
  }
}

// Wrong arguments are tool results the model can read, naming the argument.
TEST(Protocol, ArgumentErrorsAreToolResults) {
  // `text` is searched for in the raw answer line, where quotes inside a JSON string are escaped.
  // That is why the raw literals spell \"sql\" with backslashes.
  struct Case {
    std::string tool, arguments, text;
  } cases[] = {
      {"duckdb_query", R"({"database":":memory:"})",
       R"(missing required argument \"sql\": SQL to execute)"},
      {"duckdb_query", R"({"sql":1})", R"(argument \"sql\" must be a string)"},
      {"duckdb_query", R"({"sql":"SELECT 1","limit":5})",
       R"(unknown argument \"limit\": duckdb_query takes database, sql)"},
      {"duckdb_query", R"({"sql":"SELECT 1","database":false})",
       R"(argument \"database\" must be a string)"},
      {"duckdb_exec", R"({"args":"-version"})", R"(argument \"args\" must be an array of strings)"},
      {"duckdb_exec", R"({"args":[1]})", R"(argument \"args\" must be an array of strings)"},
      {"duckdb_exec", R"({})", R"(missing required argument \"args\")"},
      {"duckdb_version", R"([])", R"(arguments must be a JSON object)"},
  };
  PipeServer s;
  for (const Case& c : cases) {
    const std::string got =
        s.One(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + c.tool +
              R"(","arguments":)" + c.arguments + "}}");
    // Both must be in the line: the message alone could also come in a JSON-RPC error. A wrong
    // number of answers fails here too, as the text One returns then holds neither.
    EXPECT_NE(got.find(c.text), std::string::npos) << c.arguments << " -> " << got;
    EXPECT_NE(got.find(R"("isError":true)"), std::string::npos) << got;
  }
}

TEST(Protocol, OverlongLineIsRefusedAndTheNextOneServed) {
  PipeServer s;
  std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")";
  // The padding alone is kMaxLineBytes long, so the JSON around it puts the line over the limit.
  huge.append(kMaxLineBytes, 'x');
  huge += "\"}}\n";
  // The line is far larger than a pipe holds, so Send finishes only as the server reads. A second
  // thread writes so that this one can take answers meanwhile. It sends the marker as well:
  // Answers would write it from here, into the middle of the long line.
  std::thread writer([&] {
    s.Send(huge);
    s.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
           "\n");
    s.Send(PipeServer::kMarker);
  });
  std::vector<std::string> got = s.Collect();
  // Joined before the ASSERT, which may return from the test while the thread is still joinable.
  writer.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(
      got[0],
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message longer than 16 MiB is refused"}})");
  EXPECT_EQ(got[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

// With a limit of 10, ten c's pass and eleven b's do not, so the newline is not counted. The "\r"
// of "short\r\n" is dropped. A long line is reported once, and reading goes on at the line after
// it. The unended "last" still counts as a line before kEnd.
TEST(LineReader, SkipsLongLinesWithoutHoldingThem) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  const std::string input = "short\r\n" + std::string(100, 'a') + "\nnext\n" +
                            std::string(11, 'b') + "\n" + std::string(10, 'c') + "\nlast";
  // The 140 bytes fit in the pipe, so one write takes them before anyone reads. Closing the write
  // end then lets the reader see the end after "last".
  ASSERT_EQ(write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(p[1]);
  LineReader r(p[0], 10);
  std::string line;
  struct Step {
    LineReader::Status status;
    std::string line;
  } steps[] = {
      {LineReader::kLine, "short"},
      {LineReader::kTooLong, ""},
      {LineReader::kLine, "next"},
      {LineReader::kTooLong, ""},
      {LineReader::kLine, std::string(10, 'c')},
      {LineReader::kLine, "last"},
      {LineReader::kEnd, ""},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(r.Next(Context::Background(), line), s.status);
    // Only kLine promises a text; what `line` holds after another status is left open.
    if (s.status == LineReader::kLine) {
      EXPECT_EQ(line, s.line);
    }
  }
  close(p[0]);
}

}  // namespace
}  // namespace brintel::mcp
