/*
 * Serves MCP over HTTP, with one loop that accepts connections and a detached thread for each one
 * taken. A request passes the Host, Origin, path and authorization checks in that order; then POST
 * hands a message to a session, GET opens an event stream and DELETE ends the session. Deliveries
 * from a session reach the waiting thread through a Mailbox, whose descriptor is watched together
 * with the client's socket. Open must succeed before Serve runs. When the stop context is done,
 * Serve ends the sessions and waits briefly for the connection count to fall to zero.
 */
#include "mcp/http/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>

#include "base/json.h"
#include "base/logger.h"
#include "mcp/http/message.h"
#include "mcp/http/wire.h"
#include "mcp/jsonrpc.h"

namespace brintel::mcp::http {
namespace {

// Connection threads wait on poll and need little stack.
constexpr size_t kConnectionStack = 256 * 1024;
// Connections served at once; more are closed as they come.
constexpr int kMaxConnections = 4096;
// A write the client does not take within this long drops the connection.
constexpr std::chrono::seconds kWriteTime{30};
// An event stream with nothing to say sends a comment this often, so that
// proxies keep it and a vanished client is noticed.
constexpr std::chrono::seconds kKeepAlive{25};
// Bytes a client may send ahead while its request is answered (pipelining).
constexpr size_t kMaxAhead = 1 << 20;

// The JSON-RPC error codes of the transport's refusals (JSON-RPC leaves
// -32000 to -32099 to servers).
constexpr int kTransportError = -32000;
// Tells a lost session from the other 404, a wrong path, which carries kTransportError.
constexpr int kSessionNotFound = -32001;

std::string ErrorBody(std::string_view id, int code, std::string_view message) {
  std::string line = ErrorLine(id, code, message);
  line.pop_back();  // the line break
  return line;
}

std::string WithoutLineBreak(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// `data` must hold no line break, since one would end the SSE data field early. Event("7", "{}")
// gives "id: 7", "data: {}" and the blank line that ends the event.
std::string Event(std::string_view id, std::string_view data) {
  std::string out = "id: ";
  out.append(id).append("\ndata: ").append(data).append("\n\n");
  return out;
}

// Whether an Accept header takes `type` ("text/event-stream"): named, or
// by "*/*" or "text/*".
bool Accepts(std::string_view accept, std::string_view type) {
  const std::string_view major = type.substr(0, type.find('/'));
  size_t start = 0;
  while (start <= accept.size()) {
    size_t end = accept.find(',', start);
    if (end == std::string_view::npos) end = accept.size();
    std::string_view item = accept.substr(start, end - start);
    // Parameters such as ";q=0.5" are dropped before comparing.
    item = item.substr(0, item.find(';'));
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    std::string lower(item);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Only the header's item was lowered, so `type` must be passed in lower case.
    if (lower == type || lower == "*/*" || lower == std::string(major) + "/*") return true;
    start = end + 1;
  }
  return false;
}

// The media type of a Content-Type header, in lower case.
std::string MediaType(std::string_view content_type) {
  std::string_view t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  std::string lower(t);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// Taken anew for each write, so the limit holds for one write and not for a whole stream.
Wire::Clock::time_point WriteDeadline() { return Wire::Clock::now() + kWriteTime; }

}  // namespace

// One accepted connection, served in a thread of its own: requests one at
// a time, each answered before the next is read.
class HttpServer::Connection {
 public:
  // The wire owns `fd` from here on, and destroying the connection closes it. Without a
  // certificate `tls_` is null and the wire carries plain HTTP.
  Connection(HttpServer& server, int fd) : server_(server), wire_(fd, server.tls_) {}

  void Run();
  HttpServer& server() { return server_; }

 private:
  // Each returns whether the connection may take another request.
  bool handle(const Request& req);
  bool post(const Request& req);
  bool get(const Request& req);
  bool remove(const Request& req);
  bool answer(HttpSession& session, const Message& msg, const Headers& extra);

  // False when the write failed or the connection is to close. The handlers pass this value up to
  // Run, which ends the connection on false.
  bool reply(unsigned status, const Headers& headers, std::string_view body) {
    return wire_.Write(Response(status, headers, body, keep_), WriteDeadline()) && keep_;
  }
  bool json(unsigned status, std::string_view body, Headers headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return reply(status, headers, body);
  }
  bool refuse(unsigned status, int code, std::string_view message, Headers headers = {}) {
    return json(status, ErrorBody("null", code, message), std::move(headers));
  }
  // The session a request names, or a refusal written (and null returned).
  std::shared_ptr<HttpSession> session(const Request& req, bool& keep);

  HttpServer& server_;
  Wire wire_;
  std::string pending_;    // bytes read past the current request
  bool keep_ = true;       // the current request allows another after it
  bool may_write_ = true;  // the current request's authorization extends to writing
  std::string who_;        // whose token it carries, for log lines; empty without one
};

void HttpServer::Connection::Run() {
  // A client that connects but does not finish its handshake is dropped after the time allowed for
  // headers.
  if (!wire_.Handshake(Wire::Clock::now() + server_.config_.read_times.header)) return;
  for (;;) {
    Request req;
    const ReadOutcome got =
        ReadRequest(wire_, pending_, req, server_.config_.read_times, server_.stop_.fd());
    keep_ = false;  // a request that cannot be read leaves the stream unusable
    switch (got) {
      case ReadOutcome::kGone:
        return;
      case ReadOutcome::kTimeout:
        refuse(408, kTransportError, "Request Timeout: the request did not arrive in time");
        return;
      case ReadOutcome::kHeadersTooLarge:
        refuse(431, kTransportError, "Request Header Fields Too Large: at most 64 KiB of headers");
        return;
      case ReadOutcome::kBodyTooLarge:
        refuse(413, kTransportError, "Payload Too Large: a message is at most 16 MiB");
        return;
      case ReadOutcome::kMalformed:
        refuse(400, kTransportError, "Bad Request: malformed HTTP");
        return;
      case ReadOutcome::kRequest:
        break;
    }
    // A stopping server answers the request at hand but already marks the connection as closing in
    // that response.
    keep_ = req.keep_alive && !server_.stop_.Done();
    if (!handle(req)) return;
  }
}

bool HttpServer::Connection::handle(const Request& req) {
  bool host_present = false, origin_present = false;
  // The flag tells a missing header from an empty one, which the value alone cannot.
  const std::string host = req.Header("Host", &host_present);
  if (!server_.policy_.HostAllowed(host, host_present)) {
    return refuse(403, kTransportError,
                  "Forbidden: the Host header must name this server's loopback address");
  }
  const std::string origin = req.Header("Origin", &origin_present);
  // A missing Origin passes, as clients other than browsers commonly send none; one that is
  // present must be allowed by the policy.
  if (origin_present && !server_.policy_.OriginAllowed(origin)) {
    return refuse(403, kTransportError, "Forbidden: Origin " + origin + " is not allowed");
  }
  const std::string path = req.target.substr(0, req.target.find('?'));
  Authorization* auth = server_.config_.authorization.get();
  if (path != "/mcp") {
    if (auth != nullptr) {
      // Asked without Check, because a client needs the metadata to learn where to get a token.
      // What Serve returns is a whole HTTP response and is written as it is.
      if (std::optional<std::string> served = auth->Serve(req, keep_)) {
        return wire_.Write(*served, WriteDeadline()) && keep_;
      }
    }
    return refuse(404, kTransportError, "Not Found: the MCP endpoint is /mcp");
  }
  // The authorization hook: every request to the endpoint, before any
  // session is looked at.
  may_write_ = true;
  // This and the write permission are reset for each request: a connection carries many, and one
  // request's grant must not pass to the next.
  who_.clear();
  if (auth != nullptr) {
    Verdict v = auth->Check(req);
    if (!v.allowed) return reply(v.status, v.headers, v.body);
    may_write_ = v.may_write;
    who_ = std::move(v.who);
  }
  if (req.method == "POST") return post(req);
  if (req.method == "GET") return get(req);
  if (req.method == "DELETE") return remove(req);
  return refuse(405, kTransportError, "Method Not Allowed: /mcp takes POST, GET and DELETE",
                {{"Allow", "GET, POST, DELETE"}});
}

// Sets `keep` only when it returns null, after the refusal has been written; the caller must then
// return `keep` and write nothing more. A missing MCP-Protocol-Version is accepted, an unknown one
// is not.
std::shared_ptr<HttpSession> HttpServer::Connection::session(const Request& req, bool& keep) {
  bool has_id = false, has_version = false;
  const std::string id = req.Header("Mcp-Session-Id", &has_id);
  const std::string version = req.Header("MCP-Protocol-Version", &has_version);
  if (has_version && !KnownProtocolVersion(version)) {
    keep = refuse(400, kTransportError,
                  "Bad Request: unsupported MCP-Protocol-Version " + version +
                      " (supported: 2025-11-25, 2025-06-18, 2025-03-26, 2024-11-05)");
    return nullptr;
  }
  if (!has_id) {
    keep = refuse(400, kTransportError, "Bad Request: the Mcp-Session-Id header is required");
    return nullptr;
  }
  std::shared_ptr<HttpSession> s = server_.sessions_.Find(id);
  if (!s) keep = refuse(404, kSessionNotFound, "Session not found: it ended or never existed");
  return s;
}

bool HttpServer::Connection::post(const Request& req) {
  if (MediaType(req.Header("Content-Type")) != "application/json") {
    return refuse(415, kTransportError, "Unsupported Media Type: send application/json");
  }
  const std::string accept = req.Header("Accept");
  if (!Accepts(accept, "application/json") || !Accepts(accept, "text/event-stream")) {
    return refuse(406, kTransportError,
                  "Not Acceptable: Accept must list application/json and text/event-stream");
  }
  Message msg = ParseMessage(req.body);
  // Answered with the id the parser gives and before any session is looked up or created.
  if (msg.kind == Message::kRefused) return json(400, ErrorBody(msg.id, msg.code, msg.error));

  bool has_id = false;
  req.Header("Mcp-Session-Id", &has_id);
  std::shared_ptr<HttpSession> s;
  Headers extra;
  // An initialize that names a session takes the other branch, so it does not open a second one.
  if (!has_id && msg.kind == Message::kRequest && msg.method == "initialize") {
    bool has_version = false;
    const std::string version = req.Header("MCP-Protocol-Version", &has_version);
    // Checked before Create, so that a refused version leaves no session behind.
    if (has_version && !KnownProtocolVersion(version)) {
      return refuse(400, kTransportError,
                    "Bad Request: unsupported MCP-Protocol-Version " + version);
    }
    s = server_.sessions_.Create();
    if (!s) {
      return refuse(503, kTransportError, "Service Unavailable: too many sessions; try later",
                    {{"Retry-After", "10"}});
    }
    // The client learns its session id from this header, which answer() adds to the plain response
    // as well as to the head of a stream.
    extra.emplace_back("Mcp-Session-Id", s->id());
    // Who opens sessions is worth a line; the id is not written, as it
    // stands for the session.
    if (!who_.empty()) Log("brintel-mcp: a session opened for " + who_);
  } else {
    bool keep = false;
    s = session(req, keep);
    if (!s) return keep;
  }
  s->Enter();
  // Pairs Leave with Enter on each way out of the function, exceptions included.
  struct LeaveOnExit {
    HttpSession& s;
    ~LeaveOnExit() { s.Leave(); }
  } leave{*s};
  // Notifications and responses get no JSON-RPC answer, so an empty 202 is sent once the session
  // has taken the message.
  if (msg.kind != Message::kRequest) {
    s->session().Receive(msg, may_write_);
    return reply(202, {}, "");
  }
  return answer(*s, msg, extra);
}

// Hands the request to the session and waits on a mailbox for what comes back. If the answer comes
// first, it is sent as plain JSON. If another message comes before it, the response becomes an
// event stream that carries those messages and ends with the answer.
bool HttpServer::Connection::answer(HttpSession& s, const Message& msg, const Headers& extra) {
  std::shared_ptr<Mailbox> box = Mailbox::Open();
  if (!box) return refuse(503, kTransportError, "Service Unavailable: out of descriptors");
  std::string primer;
  // Must come before Receive, so that an answer produced at once finds its mailbox. An id still
  // waiting is refused here, before Receive or Cancel could touch the call that holds it.
  if (!s.Expect(msg.id, box, primer)) {
    return json(200, ErrorBody(msg.id, kInvalidRequest,
                               "Invalid Request: id " + msg.id + " is still in use"));
  }
  // The client left: the call it waited for is cancelled.
  auto dropped = [&] {
    s.Forget(msg.id);
    s.session().Cancel(msg.id);
    return false;
  };
  s.session().Receive(msg, may_write_);
  bool streaming = false;
  std::deque<Delivery> got;
  for (;;) {
    // Deliveries taken together with the closing are still sent, because `open` is looked at only
    // after the loop below.
    const bool open = box->Take(got);
    for (; !got.empty(); got.pop_front()) {
      Delivery& d = got.front();
      if (!streaming && d.answer) {
        Headers h = extra;
        h.emplace_back("Content-Type", "application/json");
        return reply(200, h, WithoutLineBreak(std::move(d.line)));
      }
      if (!streaming) {
        Headers h = extra;
        h.emplace_back("Content-Type", "text/event-stream");
        h.emplace_back("Cache-Control", "no-cache");
        // The head is sent late, once the first message shows that a stream is needed. The primer
        // event has no data and gives the client an event id before the first real message.
        if (!wire_.Write(StreamHead(200, h) + Chunk(Event(primer, "")), WriteDeadline())) {
          return dropped();
        }
        streaming = true;
      }
      std::string out = Chunk(Event(d.event_id, WithoutLineBreak(std::move(d.line))));
      // The empty chunk ends the chunked body; sent with the answer, it takes no write of its own.
      if (d.answer) out += Chunk("");
      if (!wire_.Write(out, WriteDeadline())) return dropped();
      if (d.answer) return keep_;
    }
    if (!open) {  // the session ended (DELETE, expiry, shutdown) before the answer
      // The 200 head is already out, so the status can no longer say that the session is gone; the
      // stream just ends.
      if (streaming) return wire_.Write(Chunk(""), WriteDeadline()) && keep_;
      return refuse(404, kSessionNotFound, "Session not found: it ended during the request");
    }
    // What the client sends meanwhile is kept for the next request, up to 1048576 bytes: with
    // 1000000 pending there is room for 48576. With no room left the wait could not read on, so
    // the call is dropped.
    const size_t room = pending_.size() < kMaxAhead ? kMaxAhead - pending_.size() : 0;
    if (room == 0) return dropped();
    // Waits for the socket and the mailbox at once. The hour only bounds the wait: on a timeout
    // the loop goes round and reads again.
    const Wire::Status st =
        wire_.Read(pending_, room, Wire::Clock::now() + std::chrono::hours(1), box->fd());
    if (st == Wire::kClosed) return dropped();
  }
}

// Holds a stream open for messages that do not belong to a waiting POST, until the session ends or
// the client leaves. It occupies its connection meanwhile, and requests sent behind it stay in
// `pending_`.
bool HttpServer::Connection::get(const Request& req) {
  if (!Accepts(req.Header("Accept"), "text/event-stream")) {
    return refuse(406, kTransportError,
                  "Not Acceptable: a GET stream needs Accept: text/event-stream");
  }
  bool keep = false;
  std::shared_ptr<HttpSession> s = session(req, keep);
  if (!s) return keep;
  std::shared_ptr<Mailbox> box = Mailbox::Open();
  if (!box) return refuse(503, kTransportError, "Service Unavailable: out of descriptors");
  s->Enter();
  struct CloseOnExit {
    HttpSession& s;
    // A reference is enough, as `box` is declared earlier and so outlives this object.
    const std::shared_ptr<Mailbox>& box;
    ~CloseOnExit() {
      s.CloseStream(box);
      s.Leave();
    }
  } close_stream{*s, box};
  std::string primer;
  // Last-Event-ID names the last event the client saw, so that the session can resume from there.
  s->OpenStream(box, req.Header("Last-Event-ID"), primer);
  const Headers h = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  if (!wire_.Write(StreamHead(200, h) + Chunk(Event(primer, "")), WriteDeadline())) return false;
  std::deque<Delivery> got;
  for (;;) {
    const bool open = box->Take(got);
    // Gathers the waiting events into a single write; the end of the stream, if the mailbox has
    // closed, goes out with them.
    std::string out;
    for (; !got.empty(); got.pop_front()) {
      out += Chunk(Event(got.front().event_id, WithoutLineBreak(std::move(got.front().line))));
    }
    if (!open) out += Chunk("");
    if (!out.empty() && !wire_.Write(out, WriteDeadline())) return false;
    if (!open) return keep_;
    const size_t room = pending_.size() < kMaxAhead ? kMaxAhead - pending_.size() : 0;
    if (room == 0) return false;
    const Wire::Status st = wire_.Read(pending_, room, Wire::Clock::now() + kKeepAlive, box->fd());
    if (st == Wire::kClosed) return false;
    // A line that starts with a colon is a comment in SSE, which clients ignore. After 25 quiet
    // seconds this write also shows whether the client is still there.
    if (st == Wire::kTimeout && !wire_.Write(Chunk(": keep-alive\n\n"), WriteDeadline())) {
      return false;
    }
  }
}

bool HttpServer::Connection::remove(const Request& req) {
  bool keep = false;
  std::shared_ptr<HttpSession> s = session(req, keep);
  if (!s) return keep;
  // Closes the mailboxes of the session too: a POST waiting on another connection gets a 404, or
  // the end of its stream if one has begun.
  server_.sessions_.Remove(s->id());
  return reply(200, {}, "");
}

// The later members read `config_` and not the parameter, which has been moved from by then.
// `config_` must therefore stay declared before them in the class.
HttpServer::HttpServer(Service& service, HttpConfig config, const Context& stop)
    : config_(std::move(config)),
      stop_(stop),
      policy_(config_.address.loopback, config_.allow_origins),
      sessions_(service, stop, config_.max_sessions, config_.session_idle) {}

HttpServer::~HttpServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

Error HttpServer::Open() {
  const ListenAddress& a = config_.address;
  if (!a.loopback) {
    // Authorization completes this rule: a non-loopback bind serves only
    // with an Authorization configured.
    if (!config_.authorization) {
      return Error::New("--listen " + a.host +
                        " is not a loopback address: serving it needs authorization configured");
    }
    if (config_.tls_cert.empty() && !config_.behind_proxy) {
      return Error::New("--listen " + a.host +
                        " is not a loopback address: serve it with --tls-cert and --tls-key, or "
                        "with --behind-proxy when a TLS-terminating proxy is in front");
    }
  }
  // Each session and connection holds descriptors (its socket, eventfds):
  // the soft limit goes up to the hard one, as Go's servers do.
  if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (!config_.tls_cert.empty()) {
    // Loaded before the socket is bound, so a bad certificate or key fails without the port ever
    // being open.
    TlsContext tls = NewTlsContext(config_.tls_cert, config_.tls_key);
    if (!tls.ctx) return Error::New(tls.error);
    tls_ = tls.ctx;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(a.port);
  if (int rc = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Error::New("--listen " + a.host + ": " + gai_strerror(rc));
  }
  // Holds the latest failure while the addresses are tried, and is returned only if none could be
  // bound.
  Error last = Error::New("--listen " + a.host + ": no address");
  // The first address that binds is used and the rest are not tried, so a name with an IPv4 and an
  // IPv6 address listens on one of them.
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = Error::FromErrno(errno, "socket");
      continue;
    }
    const int one = 1;
    // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 512) != 0) {
      last = Error::FromErrno(errno, "listen on " + a.host + ":" + port);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Asks the kernel for the port, because with port 0 it has picked one that Url() must show.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listen_fd_ = fd;
    break;
  }
  freeaddrinfo(found);
  return listen_fd_ >= 0 ? Error() : last;
}

std::string HttpServer::Url() const {
  const std::string& h = config_.address.host;
  const std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  return std::string(tls_ != nullptr ? "https" : "http") + "://" + host + ":" +
         std::to_string(port_) + "/mcp";
}

std::string HttpServer::Describe() const {
  std::string out = "serving MCP over HTTP at " + Url();
  if (tls_ == nullptr && !config_.address.loopback) {
    out += " without TLS (--behind-proxy: a TLS-terminating proxy is in front)";
  }
  // "Loopback only" holds because Open refuses other addresses without authorization.
  out += config_.authorization ? ", authorization required" : ", unauthenticated (loopback only)";
  return out;
}

// Notifies while holding the lock, so that Serve cannot wake, return and let the server be
// destroyed before the notification is done.
void HttpServer::leave() {
  std::lock_guard<std::mutex> lock(connections_mu_);
  --connections_;
  connections_done_.notify_all();
}

void* HttpServer::runConnection(void* arg) {
  std::unique_ptr<Connection> c(static_cast<Connection*>(arg));
  // Taken now, because `c` is destroyed before the server is told that the connection is gone.
  HttpServer& server = c->server();
  // An exception (memory exhausted in a library call) ends this connection
  // only.
  try {
    c->Run();
  } catch (const std::exception& e) {
    Log(std::string("brintel-mcp: HTTP connection closed with error: ") + e.what());
  } catch (...) {
    Log("brintel-mcp: HTTP connection closed with error: unexpected exception");
  }
  // Closes the socket and frees the TLS state before leave(), so a count of zero means that these
  // are gone too.
  c.reset();
  // OpenSSL's state of this thread (its random generators, error queue) is
  // freed now, not by a thread-exit hook that may still be running when a
  // stopping server's process ends.
  OPENSSL_thread_stop();
  // Must stay the last use of `server`, which may be destroyed once the count reaches zero.
  server.leave();
  return nullptr;
}

// Serves in the caller's thread. It is not counted in `connections_`, and exceptions pass to the
// caller.
void HttpServer::ServeConnection(int fd) {
  Connection c(*this, fd);
  c.Run();
}

// Serve has already counted this connection, so each failure here must call leave(), or the final
// wait would count a connection that never ran.
void HttpServer::startConnection(int fd) {
  auto* conn = new (std::nothrow) Connection(*this, fd);
  if (conn == nullptr) {
    close(fd);
    leave();
    return;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads; their end is known only through `connections_`.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kConnectionStack);
  pthread_t thread;
  // On success the new thread owns `conn` and may already have deleted it, so it must not be used
  // here afterwards.
  const int rc = pthread_create(&thread, &attr, &HttpServer::runConnection, conn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete conn;  // closes the socket
    leave();
    Log("brintel-mcp: " + Error::FromErrno(rc, "start HTTP connection thread").message());
  }
}

void HttpServer::Serve() {
  // Idle sessions end on a timer of their own.
  const auto sweep_every = std::min<std::chrono::milliseconds>(
      config_.session_idle / 2 + std::chrono::milliseconds(1), std::chrono::seconds(5));
  // An idle limit of 4 seconds sweeps every 2001 ms and one of a minute every 5 seconds. The added
  // millisecond keeps the interval above zero for a tiny limit.
  auto next_sweep = std::chrono::steady_clock::now() + sweep_every;
  int backoff_ms = 0;
  while (!stop_.Done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_sweep) {
      sessions_.Sweep();
      next_sweep = now + sweep_every;
    }
    // Rounded up, as rounding down would give a wait of 0 in the last fraction of a millisecond
    // and make the loop spin.
    const int wait_ms =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_sweep - now).count());
    // The stop descriptor only wakes the poll; the loop condition then sees the stop.
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(p, 2, backoff_ms > 0 ? backoff_ms : wait_ms) <= 0 || (p[0].revents & POLLIN) == 0) {
      backoff_ms = 0;
      continue;
    }
    // Close-on-exec keeps the client's socket out of programs the process starts.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        backoff_ms = backoff_ms == 0 ? 5 : std::min(backoff_ms * 2, 1000);
      }
      continue;
    }
    backoff_ms = 0;
    {
      // Counted here and not in the new thread, so that the wait at the end cannot miss a
      // connection whose thread has yet to run.
      std::lock_guard<std::mutex> lock(connections_mu_);
      if (connections_ >= kMaxConnections) {
        close(fd);
        continue;
      }
      ++connections_;
    }
    const int one = 1;
    // Sends small events at once instead of holding them back until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    startConnection(fd);
  }
  // Every session ends, so every stream and waiting POST ends too, and
  // reading connections see the stop: the connections are gone in a moment.
  sessions_.EndAll();
  std::unique_lock<std::mutex> lock(connections_mu_);
  // The condition is tested under the lock before waiting, so a count already at zero returns at
  // once.
  connections_done_.wait_for(lock, std::chrono::seconds(2), [this] { return connections_ == 0; });
}

}  // namespace brintel::mcp::http
