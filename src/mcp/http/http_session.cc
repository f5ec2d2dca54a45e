/*
 * Routes each message the session core sends to the mailbox of the HTTP response it belongs to.
 * Start ties the core to Deliver; Expect and OpenStream register mailboxes, Deliver fills them,
 * and Forget, CloseStream or the answer itself removes them. One mutex, mu_, guards the routing
 * tables, the busy count and the end flag. Expect has to come before the request is handed to the
 * core, or an early answer finds no POST and is dropped.
 */
#include "mcp/http/http_session.h"

#include <charconv>

namespace brintel::mcp::http {
namespace {

std::string EventId(uint64_t stream, uint64_t n) {
  return std::to_string(stream) + "-" + std::to_string(n);
}

// "S-N" as its stream and number; false for a malformed one.
bool ParseEventId(std::string_view id, uint64_t& stream, uint64_t& n) {
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos) return false;
  auto [e1, c1] = std::from_chars(id.data(), id.data() + dash, stream);
  auto [e2, c2] = std::from_chars(id.data() + dash + 1, id.data() + id.size(), n);
  // Both numbers must use up their part whole: "3-7" gives 3 and 7, while "3-", "3-7x" and a
  // number over 64 bits fail.
  return c1 == std::errc() && e1 == id.data() + dash && c2 == std::errc() &&
         e2 == id.data() + id.size();
}

}  // namespace

std::shared_ptr<HttpSession> HttpSession::Start(std::string id, Service& service,
                                                const Context& parent) {
  auto s = std::make_shared<HttpSession>(std::move(id));
  std::weak_ptr<HttpSession> weak = s;
  // The sink holds a weak pointer because the session owns the core: a shared one would make a
  // cycle that keeps both alive.
  s->session_ = Session::Start(service, parent, [weak](Outgoing o) {
    if (std::shared_ptr<HttpSession> h = weak.lock()) h->Deliver(std::move(o));
  });
  return s;
}

bool HttpSession::Expect(const std::string& request_id, std::shared_ptr<Mailbox> box,
                         std::string& primer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_ || posts_.contains(request_id)) return false;
  const uint64_t stream = next_stream_++;
  posts_.emplace(request_id, waiting{std::move(box), stream, 0});
  // Deliver numbers events from 1, so "S-0" names the point before the first.
  primer = EventId(stream, 0);
  return true;
}

void HttpSession::Forget(const std::string& request_id) {
  std::lock_guard<std::mutex> lock(mu_);
  posts_.erase(request_id);
}

void HttpSession::OpenStream(std::shared_ptr<Mailbox> box, std::string_view last_event,
                             std::string& primer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_) box->Close();
  waiting w{box, next_stream_++, 0};
  primer = EventId(w.stream, 0);
  uint64_t stream = 0, after = 0;
  // Replayed events keep their old ids: after "3-5", the kept events of stream 3 from 6 on go out
  // again.
  if (ParseEventId(last_event, stream, after) && stream != 0) {
    for (const kept& k : kept_) {
      if (k.stream == stream && k.n > after)
        box->Put(Delivery{k.line, EventId(k.stream, k.n), false});
    }
  }
  // Messages that waited get their stream and number only now, after the replay.
  for (kept& k : kept_) {
    if (k.stream != 0) continue;
    k.stream = w.stream;
    k.n = ++w.events;
    box->Put(Delivery{k.line, EventId(k.stream, k.n), false});
  }
  gets_.push_back(std::move(w));
}

void HttpSession::CloseStream(const std::shared_ptr<Mailbox>& box) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(gets_, [&](const waiting& w) { return w.box == box; });
}

void HttpSession::Deliver(Outgoing out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_) return;
  if (!out.related.empty()) {
    if (auto it = posts_.find(out.related); it != posts_.end()) {
      waiting& w = it->second;
      w.box->Put(Delivery{std::move(out.line), EventId(w.stream, ++w.events), out.answer});
      if (out.answer) posts_.erase(it);
      return;
    }
    // An answer whose POST has gone is dropped: its call was cancelled
    // when the POST's connection went.
    if (out.answer) return;
  }
  kept k{0, 0, std::move(out.line)};
  if (!gets_.empty()) {
    waiting& w = gets_.back();
    k.stream = w.stream;
    k.n = ++w.events;
    w.box->Put(Delivery{k.line, EventId(k.stream, k.n), false});
  }
  kept_.push_back(std::move(k));
  // The oldest entry is dropped, even if it was never sent.
  if (kept_.size() > kKeptEvents) kept_.pop_front();
}

void HttpSession::End() {
  // Runs before mu_ is taken, since a message delivered while the core ends needs that lock in
  // Deliver.
  session_->End();
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  for (auto& [id, w] : posts_) w.box->Close();
  posts_.clear();
  for (auto& w : gets_) w.box->Close();
  gets_.clear();
  kept_.clear();
}

void HttpSession::Enter() {
  std::lock_guard<std::mutex> lock(mu_);
  ++busy_;
  used_ = Clock::now();
}

void HttpSession::Leave() {
  std::lock_guard<std::mutex> lock(mu_);
  --busy_;
  used_ = Clock::now();
}

bool HttpSession::IdleSince(Clock::time_point cutoff) {
  std::lock_guard<std::mutex> lock(mu_);
  return busy_ == 0 && used_ < cutoff;
}

}  // namespace brintel::mcp::http
