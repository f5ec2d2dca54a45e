// Messages waiting for one HTTP response: the stream of one POST, or the
// session's GET stream. The session's threads put, the connection's thread
// takes, waking on fd() (an eventfd) together with its socket.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace brintel::mcp::http {

struct Delivery {
  std::string line;      // one JSON-RPC message with its line break
  std::string event_id;  // the SSE event id it goes out with
  bool answer = false;   // the answer of the POST: its stream ends after it
};

class Mailbox {
 public:
  // Null when no eventfd can be had (out of descriptors).
  static std::shared_ptr<Mailbox> Open();
  explicit Mailbox(int efd) : efd_(efd) {}
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  void Put(Delivery d);
  // No more will come (the session ended, or another stream took over).
  void Close();
  // Moves what is waiting to the end of `out`; false once closed with
  // nothing left to move.
  bool Take(std::deque<Delivery>& out);
  int fd() const { return efd_; }

 private:
  void wake();

  int efd_ = -1;
  std::mutex mu_;
  std::deque<Delivery> items_;
  bool closed_ = false;
};

}  // namespace brintel::mcp::http
