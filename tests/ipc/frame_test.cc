/*
 * Checks the framed messages sent over a stream socket, where a frame is a four-byte length, high
 * byte first, followed by a JSON body. The write tests call WriteFrame on one end of a Pipe and
 * compare the raw bytes that come out of the other. The read tests send hand-built bytes and look
 * at the Envelope or error that ReadFrame returns. One test joins the two by feeding written bytes
 * back to the reader.
 */
#include "ipc/frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace brintel::ipc {
namespace {

// A connected pair of stream sockets; bytes written to one end are read from
// the other.
struct Pipe {
  int ends[2];
  Pipe() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pipe() {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
  int r() const { return ends[0]; }
  int w() const { return ends[1]; }
  // The whole text must go out in one write. Text larger than the socket buffer therefore needs
  // someone reading at the same time.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(w(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing gives the reader its end of stream. The -1 tells the destructor that the descriptor is
  // gone, so it is not closed twice.
  void CloseWriter() {
    close(ends[1]);
    ends[1] = -1;
  }
  // Closes the write end first, because the loop ends only at end of stream and would otherwise
  // wait for more data.
  std::string ReadAll() {
    CloseWriter();
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(r(), buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
  }
};

std::string Header(uint32_t n) {
  // Each cast keeps the low 8 bits of the shifted value, so Header(10) is 00 00 00 0a.
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string Frame(std::string_view body) { return Header(body.size()) + std::string(body); }

// An envelope whose encoded body is exactly `size` bytes.
Envelope EnvelopeOfSize(size_t size) {
  Envelope env;
  env.Type = "reply";
  // The sample already contains the two quotes of the payload and is 41 bytes long, so a size of
  // 100 takes 59 x's. A size below 41 would wrap around in the unsigned subtraction.
  const size_t overhead = std::string(R"({"type":"reply","req_id":"","payload":""})").size();
  env.Payload = "\"" + std::string(size - overhead, 'x') + "\"";
  return env;
}

TEST(WriteFrame, EncodesOnlyTheMembersThatAreSet) {
  // req_id is written even when empty, while the members after it are left out when empty or zero.
  // The payload is JSON text and goes in compacted, not quoted as a string.
  struct Case {
    Envelope env;
    std::string body;
  } cases[] = {
      {{"reply", "", "", "", 0, "", ""}, R"({"type":"reply","req_id":""})"},
      {{"req", "7", "duckdb.query", "app", -3, "{ \"a\" : [1, 2] }", "e"},
       R"({"type":"req","req_id":"7","method":"duckdb.query","app_id":"app","manifest_version":-3,"payload":{"a":[1,2]},"error":"e"})"},
      {{"err", "<&>", "", "", 0, "\"<\\u2028>\"", "a\x01\xff"},
       R"({"type":"err","req_id":"\u003c\u0026\u003e","payload":"\u003c\u2028\u003e","error":"a\u0001\ufffd"})"},
  };
  for (const auto& c : cases) {
    Pipe p;
    ASSERT_FALSE(WriteFrame(p.w(), c.env));
    EXPECT_EQ(p.ReadAll(), Frame(c.body));
  }
}

TEST(WriteFrame, CompactsAPrettyPrintedPayloadKeepingMemberOrder) {
  Pipe p;
  Envelope env{
      "reply", "1", "", "", 0, "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    \"x y\"\n  ]\n}\n", ""};
  ASSERT_FALSE(WriteFrame(p.w(), env));
  EXPECT_EQ(p.ReadAll(),
            Frame(R"({"type":"reply","req_id":"1","payload":{"z":1,"a":[true,"x y"]}})"));
}

TEST(WriteFrame, RefusesAnInvalidPayloadAndWritesNothing) {
  Pipe p;
  Error err = WriteFrame(p.w(), {"reply", "1", "", "", 0, "{not json", ""});
  ASSERT_TRUE(err);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(err.message().rfind("ipc: marshal envelope: ", 0), 0u) << err.message();
  // Not even the length may go out, or the peer would wait for a body that never comes.
  EXPECT_EQ(p.ReadAll(), "");
}

TEST(Frame, LimitIsExactlyOneMebibyteOfBody) {
  Pipe p;
  // The reader closes its copy of the write end; we write through a dup.
  int w = dup(p.w());
  std::string got;
  // Reading runs in its own thread so that a frame larger than the socket buffer can still be
  // written in full.
  std::thread reader([&] { got = p.ReadAll(); });
  ASSERT_FALSE(WriteFrame(w, EnvelopeOfSize(MaxFrameSize)));
  Error err = WriteFrame(w, EnvelopeOfSize(MaxFrameSize + 1));
  EXPECT_TRUE(err.SameAs(ErrFrameTooLarge));
  // The reader sees end of stream only when both copies of the write end are closed, so this must
  // come before the join.
  close(w);
  reader.join();
  ASSERT_EQ(got.size(), 4 + MaxFrameSize);  // only the first frame was written
  EXPECT_EQ(got.substr(0, 4), Header(MaxFrameSize));

  Pipe q;
  std::thread writer([&] {
    q.Send(got);
    // Only the length is sent. The refusal has to come from it alone, before any attempt to read
    // the body.
    q.Send(Header(MaxFrameSize + 1));
  });
  auto env = ReadFrame(q.r());
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_EQ(env->Payload, EnvelopeOfSize(MaxFrameSize).Payload);
  auto refused = ReadFrame(q.r());
  writer.join();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().SameAs(ErrFrameTooLarge));
}

TEST(ReadFrame, StreamFailures) {
  // The place where the stream stops decides the error: before the first byte of a part it is EOF,
  // inside a part unexpected EOF, and in the body either one gains a prefix. Zero bytes need an
  // explicit length to get into the strings.
  struct Case {
    std::string bytes;
    std::string message;
    const Error* chain;  // must be reachable through the cause chain
  } cases[] = {
      {"", "EOF", &ErrEOF},
      {std::string("\0\0", 2), "unexpected EOF", &ErrUnexpectedEOF},
      {std::string("\0\0\0\0", 4), "ipc: zero-length frame", nullptr},
      {Header(10), "ipc: read body: EOF", &ErrEOF},
      {Header(10) + "{\"ty", "ipc: read body: unexpected EOF", &ErrUnexpectedEOF},
      {Header(0x7fffffff), "ipc: frame exceeds max size", &ErrFrameTooLarge},
  };
  for (const auto& c : cases) {
    Pipe p;
    p.Send(c.bytes);
    p.CloseWriter();
    auto env = ReadFrame(p.r());
    ASSERT_FALSE(env.ok()) << c.message;
    EXPECT_EQ(env.error().message(), c.message);
    if (c.chain) {
      EXPECT_TRUE(Is(env.error(), *c.chain)) << c.message;
    }
  }
  // The sentinels themselves come back unwrapped.
  Pipe p;
  p.CloseWriter();
  EXPECT_TRUE(ReadFrame(p.r()).error().SameAs(ErrEOF));
}

TEST(ReadFrame, DecodesMembersByNameIgnoringCase) {
  // A payload keeps its source text, blanks included, and a null payload is kept as the text null.
  // For a repeated name the later value wins even if its case differs, so "type":"a","Type":"b"
  // gives b. Unknown members are ignored, and a body of null gives an empty envelope.
  struct Case {
    std::string body;
    Envelope want;
  } cases[] = {
      {R"({"TYPE":"req","Req_Id":"42","METHOD":"m","payload":{ "a" : 1 }})",
       {"req", "42", "m", "", 0, R"({ "a" : 1 })", ""}},
      {"null", {}},
      {R"({"type":null,"payload":null,"manifest_version":null})", {"", "", "", "", 0, "null", ""}},
      {R"({"type":"a","Type":"b","other":[1,{}],"manifest_version":9223372036854775807})",
       {"b", "", "", "", 9223372036854775807, "", ""}},
      // A later null leaves the earlier value, as for any string or number field.
      {R"({"type":"req","method":"m","method":null,"req_id":"1","REQ_ID":null,"manifest_version":3,"manifest_version":null})",
       {"req", "1", "m", "", 3, "", ""}},
      {R"({"req_id":"\u00e9\ud800x"})", {"", "\xc3\xa9\xef\xbf\xbdx", "", "", 0, "", ""}},
  };
  for (const auto& c : cases) {
    Pipe p;
    p.Send(Frame(c.body));
    auto env = ReadFrame(p.r());
    ASSERT_TRUE(env.ok()) << c.body << ": " << env.error().message();
    EXPECT_EQ(env->Type, c.want.Type) << c.body;
    EXPECT_EQ(env->ReqID, c.want.ReqID) << c.body;
    EXPECT_EQ(env->Method, c.want.Method) << c.body;
    EXPECT_EQ(env->ManifestVersion, c.want.ManifestVersion) << c.body;
    EXPECT_EQ(env->Payload, c.want.Payload) << c.body;
  }
}

TEST(ReadFrame, RefusesBodiesThatAreNotAnEnvelope) {
  // Wrong kinds, numbers that are not plain int64 integers and broken JSON all come back under one
  // prefix. 9223372036854775808 is one above the largest int64, and 1e3 is refused for its
  // spelling although its value is whole.
  for (std::string body :
       {R"({"manifest_version":"1"})", R"({"manifest_version":1.5})", R"({"manifest_version":1e3})",
        R"({"manifest_version":9223372036854775808})", R"({"type":1})", "[]", "\"req\"", "1",
        "true", "{", "{} {}", "nul"}) {
    Pipe p;
    p.Send(Frame(body));
    auto env = ReadFrame(p.r());
    ASSERT_FALSE(env.ok()) << body;
    EXPECT_EQ(env.error().message().rfind("ipc: unmarshal envelope: ", 0), 0u)
        << body << " -> " << env.error().message();
  }
}

}  // namespace
}  // namespace brintel::ipc
