/*
 * Checks how cancellation and deadlines travel down a chain of contexts and how they show through
 * Err(), Done() and a pollable descriptor. Ending a parent ends what was derived from it, but not
 * the other way round, and the first reason to end a context stays.
 */
#include "base/context.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace brintel {
namespace {

using namespace std::chrono_literals;

// A zero timeout makes poll report the present state without waiting.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(Context, CancelReachesDescendantsAndTheirFds) {
  Context root = Context::Background().WithCancel();
  Context child = root.WithTimeout(1h);
  Context grandchild = child.WithCancel();
  EXPECT_FALSE(grandchild.Done());
  EXPECT_FALSE(Readable(grandchild.fd()));
  root.Cancel();
  // The list holds copies, so this also shows that copies share one state.
  for (const Context& c : {root, child, grandchild}) {
    EXPECT_TRUE(c.Err().SameAs(ErrCanceled));
    EXPECT_TRUE(Readable(c.fd()));
  }
  EXPECT_EQ(ErrCanceled.message(), "context canceled");
  // Derived from a done parent: done at once.
  EXPECT_TRUE(root.WithCancel().Err().SameAs(ErrCanceled));
}

TEST(Context, ReleasingAChildLeavesTheParentLive) {
  Context root = Context::Background().WithCancel();
  Context child = root.WithCancel();
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(root.Done());
  Context::Background().Cancel();  // the background never ends
  EXPECT_FALSE(Context::Background().Done());
  EXPECT_EQ(Context::Background().fd(), -1);
}

TEST(Context, DeadlineIsTheEarliestAlongTheChain) {
  Context parent = Context::Background().WithTimeout(30ms);
  Context child = parent.WithTimeout(1h);
  ASSERT_TRUE(child.Deadline().has_value());
  // The child asked for an hour but is bound by its parent's 30 ms.
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_LE(child.PollTimeoutMs(), 30);
  EXPECT_EQ(child.PollTimeoutMs(5), 5);
  // With no deadline the result is -1, which poll takes as waiting without limit.
  EXPECT_EQ(Context::Background().PollTimeoutMs(), -1);
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(child.Err().SameAs(ErrDeadlineExceeded));
  EXPECT_EQ(child.PollTimeoutMs(), 0);
  EXPECT_EQ(ErrDeadlineExceeded.message(), "context deadline exceeded");
  child.Cancel();  // releasing after the deadline keeps the first reason
  EXPECT_TRUE(child.Err().SameAs(ErrDeadlineExceeded));
  EXPECT_TRUE(parent.Err().SameAs(ErrDeadlineExceeded));
}

TEST(Context, CancelFromAnotherThreadWakesAPoller) {
  Context ctx = Context::Background().WithCancel();
  std::thread t([ctx] {
    std::this_thread::sleep_for(10ms);
    ctx.Cancel();
  });
  // The descriptor stays readable once canceled, so it doesn't matter whether Cancel() runs before
  // or during the poll.
  pollfd p{ctx.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  t.join();
  EXPECT_TRUE(ctx.Done());
}

}  // namespace
}  // namespace brintel
