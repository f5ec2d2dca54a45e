/*
 * Hands messages between threads through a locked queue, with an eventfd that makes the taker's
 * poll return.
 */
#include "mcp/http/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brintel::mcp::http {

std::shared_ptr<Mailbox> Mailbox::Open() {
  const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (efd < 0) return nullptr;
  return std::make_shared<Mailbox>(efd);
}

Mailbox::~Mailbox() { close(efd_); }

void Mailbox::wake() {
  const uint64_t one = 1;
  (void)!write(efd_, &one, sizeof one);
}

void Mailbox::Put(Delivery d) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  items_.push_back(std::move(d));
  wake();
}

void Mailbox::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  wake();
}

bool Mailbox::Take(std::deque<Delivery>& out) {
  // The counter is reset before the queue is emptied: a Put in between costs one needless wake-up,
  // while the reverse order could lose one. The descriptor is non-blocking, so a Take with nothing
  // signalled returns.
  uint64_t n;
  (void)!read(efd_, &n, sizeof n);
  std::lock_guard<std::mutex> lock(mu_);
  const bool moved = !items_.empty();
  while (!items_.empty()) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  return moved || !closed_;
}

}  // namespace brintel::mcp::http
