/*
 * Keeps the live sessions in a map under one mutex and hands them out as shared pointers, so a
 * request that has found a session can go on using it after the table drops it. Remove, Sweep and
 * EndAll share one pattern: take entries out under the lock, release it, then call End, so that a
 * slow End does not hold up lookups.
 */
#include "mcp/http/session_table.h"

#include <openssl/rand.h>

#include <vector>

#include "base/logger.h"

namespace brintel::mcp::http {

std::string NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

SessionTable::SessionTable(Service& service, const Context& parent, size_t max_sessions,
                           std::chrono::milliseconds idle)
    : service_(service), parent_(parent), max_(max_sessions), idle_(idle) {}

std::shared_ptr<HttpSession> SessionTable::Create() {
  std::unique_lock<std::mutex> lock(mu_);
  if (sessions_.size() >= max_) {
    // Sweep locks mu_ itself and the mutex is not recursive, so holding it here would deadlock.
    lock.unlock();
    Sweep();
    lock.lock();
    // Another thread may have taken the freed places while the lock was open, so the count is
    // checked again.
    if (sessions_.size() >= max_) return nullptr;
  }
  std::string id = NewSessionId();
  if (id.empty()) return nullptr;
  std::shared_ptr<HttpSession> s = HttpSession::Start(std::move(id), service_, parent_);
  sessions_.emplace(s->id(), s);
  return s;
}

std::shared_ptr<HttpSession> SessionTable::Find(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : it->second;
}

bool SessionTable::Remove(std::string_view id) {
  std::shared_ptr<HttpSession> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return false;
    gone = std::move(it->second);
    sessions_.erase(it);
  }
  gone->End();
  return true;
}

void SessionTable::Sweep() {
  const auto cutoff = HttpSession::Clock::now() - idle_;
  std::vector<std::shared_ptr<HttpSession>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->IdleSince(cutoff)) {
        gone.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) {
    Log("brintel-mcp: session " + s->id().substr(0, 8) + "… ended after being idle");
    s->End();
  }
}

void SessionTable::EndAll() {
  std::unordered_map<std::string, std::shared_ptr<HttpSession>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all.swap(sessions_);
  }
  // Every session is told to end before the first is awaited, so their calls wind down side by
  // side.
  for (auto& [id, s] : all) s->End();
  // Their calls were cancelled; their children are killed at once and the
  // runner bounds the drains after a kill.
  const auto until = std::chrono::steady_clock::now() + run::killGrace + std::chrono::seconds(1);
  // One deadline covers the whole loop: time spent on one session is gone for the next, and once
  // it has passed the rest get a wait of zero.
  for (auto& [id, s] : all) {
    s->session().WaitIdle(std::max<std::chrono::nanoseconds>(
        until - std::chrono::steady_clock::now(), std::chrono::nanoseconds(0)));
  }
}

size_t SessionTable::Size() {
  std::lock_guard<std::mutex> lock(mu_);
  return sessions_.size();
}

}  // namespace brintel::mcp::http
