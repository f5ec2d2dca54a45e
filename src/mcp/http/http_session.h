// One MCP session over HTTP: the session core and where its messages go.
// A message that belongs to a request whose POST is waiting goes on that
// POST's stream; any other (and one whose POST has gone, unless it is the
// answer) goes on the GET stream opened last, or waits for one. Each stream
// of the session, POST or GET, has a number; event ids are "S-N", the
// stream and the event's number on it, so every id is unique in the session
// and names its stream. What went out on GET streams is kept for a while:
// a GET with Last-Event-ID "S-N" gets the events of stream S after N again.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/http/mailbox.h"
#include "mcp/session.h"

namespace brintel::mcp::http {

class HttpSession {
 public:
  using Clock = std::chrono::steady_clock;

  // The session core is made here, with this object's Deliver as its sink.
  static std::shared_ptr<HttpSession> Start(std::string id, Service& service,
                                            const Context& parent);
  explicit HttpSession(std::string id) : id_(std::move(id)), used_(Clock::now()) {}

  const std::string& id() const { return id_; }
  Session& session() { return *session_; }

  // A POST is about to hand the session the request `request_id` and waits
  // on `box` for what belongs to it; `primer` gets the id of its stream's
  // first event. False when a request of that id is still waiting.
  bool Expect(const std::string& request_id, std::shared_ptr<Mailbox> box, std::string& primer);
  // The POST waiting for `request_id` has left.
  void Forget(const std::string& request_id);

  // Opens `box` as a GET stream: `primer` gets the id of its first event,
  // then the stream `last_event` names gets its events after that one
  // again, and what waited for a GET stream follows.
  void OpenStream(std::shared_ptr<Mailbox> box, std::string_view last_event, std::string& primer);
  void CloseStream(const std::shared_ptr<Mailbox>& box);

  // Ends the session core and every stream.
  void End();

  // A request of this session started or finished: a session with a
  // request under way is never idle.
  void Enter();
  void Leave();
  // Whether it has been unused since `cutoff`.
  bool IdleSince(Clock::time_point cutoff);

  // The sink of the session core.
  void Deliver(Outgoing out);

 private:
  struct waiting {
    std::shared_ptr<Mailbox> box;
    uint64_t stream = 0;
    uint64_t events = 0;  // sent on it so far
  };
  // Events of GET streams kept for resumption: at most this many.
  static constexpr size_t kKeptEvents = 256;

  const std::string id_;
  std::shared_ptr<Session> session_;

  std::mutex mu_;
  std::map<std::string, waiting> posts_;  // by the id of the request they wait for
  uint64_t next_stream_ = 1;
  std::vector<waiting> gets_;  // the open GET streams, oldest first
  struct kept {
    uint64_t stream = 0;  // 0: not sent yet, waiting for a GET stream
    uint64_t n = 0;
    std::string line;
  };
  std::deque<kept> kept_;
  int busy_ = 0;
  Clock::time_point used_;
  bool ended_ = false;
};

}  // namespace brintel::mcp::http
