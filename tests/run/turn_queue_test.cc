/*
 * Exercises a queue that hands a limited number of turns to waiting threads. A caller of Take gets
 * a turn, or is told that its context ended, that the line is full or that the queue is closed;
 * after kTaken it owes one Release, which lets the next in line go on. The tests hold a turn in
 * the main thread, line up others behind it and watch waiting() to know when they have arrived, so
 * the order of events does not rest on thread start times.
 */
#include "run/turn_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace brintel::run {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = TurnQueue::Outcome;

// Waits until `n` callers stand in line.
void AwaitLine(const TurnQueue& q, size_t n) {
  // Polls for 2000 rounds of at least 1 ms, so a caller that never arrives fails the check instead
  // of hanging the test. A failed ASSERT returns from this helper, not from the test that called
  // it.
  for (int i = 0; i < 2000 && q.waiting() != n; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(q.waiting(), n);
}

TEST(TurnQueue, TurnsGoInArrivalOrder) {
  TurnQueue q(16);
  ASSERT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, as the loop goes on changing it while the thread runs.
    callers.emplace_back([&, i] {
      EXPECT_EQ(q.Take(Context::Background()), Outcome::kTaken);
      {
        // The vector has its own lock, so a queue that let two callers in would show as a wrong
        // result and not as a data race on order.
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(i);
      }
      q.Release();
    });
    AwaitLine(q, i + 1);  // each joins the line before the next
  }
  q.Release();
  for (auto& t : callers) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(q.Take(Context::Background()), Outcome::kTaken) << "the turn was left free";
}

TEST(TurnQueue, SeveralHoldersShareItAndTheNextWaitsForAnyOfThem) {
  TurnQueue q(16, 2);
  ASSERT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  EXPECT_FALSE(q.held());
  ASSERT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  EXPECT_TRUE(q.held());
  // Both start values are ones the test does not expect, so a callback that is not called or an
  // outcome that is not stored fails below.
  size_t told_ahead = 99;
  Outcome third = Outcome::kDone;
  std::thread waiter(
      [&] { third = q.Take(Context::Background(), [&](size_t ahead) { told_ahead = ahead; }); });
  AwaitLine(q, 1);
  q.Release();
  waiter.join();
  EXPECT_EQ(third, Outcome::kTaken);
  EXPECT_EQ(told_ahead, 0u);
  q.Release();
  q.Release();
  EXPECT_FALSE(q.held());
  EXPECT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  EXPECT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  // Two turns were released and two taken again; a third that succeeded would mean a Release had
  // been counted twice.
  EXPECT_EQ(q.Take(Context::Background().WithTimeout(10ms)), Outcome::kDone) << "only two";
}

TEST(TurnQueue, WaiterLeavesAtItsDeadlineOrCancelAndTheLineGoesOn) {
  TurnQueue q(16);
  ASSERT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  const auto start = Clock::now();
  EXPECT_EQ(q.Take(Context::Background().WithTimeout(50ms)), Outcome::kDone);
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_LT(Clock::now() - start, 2s);

  Context hung_up = Context::Background().WithCancel();
  Outcome cancelled = Outcome::kTaken, after = Outcome::kDone;
  std::thread first([&] { cancelled = q.Take(hung_up); });
  AwaitLine(q, 1);
  std::thread second([&] {
    after = q.Take(Context::Background());
    q.Release();
  });
  AwaitLine(q, 2);
  hung_up.Cancel();
  first.join();
  EXPECT_EQ(cancelled, Outcome::kDone);
  AwaitLine(q, 1);
  // The cancelled caller stood first, so a queue that kept its place would give the turn to nobody
  // and second would wait on.
  q.Release();  // goes to the second, not to the one that left
  second.join();
  EXPECT_EQ(after, Outcome::kTaken);
  EXPECT_EQ(q.waiting(), 0u);
}

TEST(TurnQueue, FullLineIsNotJoinedAndCloseSendsEveryoneAway) {
  TurnQueue q(2);
  ASSERT_EQ(q.Take(Context::Background()), Outcome::kTaken);
  std::vector<Outcome> outcomes(2, Outcome::kTaken);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] { outcomes[i] = q.Take(Context::Background()); });
    AwaitLine(q, i + 1);
  }
  // The limit of 2 counts those waiting, not the holder. The context has no deadline, so this
  // returns because a full line answers at once.
  EXPECT_EQ(q.Take(Context::Background()), Outcome::kFull);
  q.Close();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::kClosed, Outcome::kClosed}));
  EXPECT_EQ(q.Take(Context::Background()), Outcome::kClosed);
  // The turn taken before Close is still given back after it.
  q.Release();
}

// Many callers, some of whom give up at any moment, also just as their turn
// comes: the turn is never held twice and never lost.
TEST(TurnQueue, GivingUpAsTheTurnComesNeverLosesIt) {
  TurnQueue q(1000);
  std::atomic<int> holders{0}, overlaps{0}, taken{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 64; ++i) {
    callers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        // Deadlines run from 0 to 300 microseconds, near the 20 microseconds a turn is held, so
        // some expire just as a turn is handed over. Odd callers use them; the 32 even ones wait
        // as long as it takes.
        Context ctx = Context::Background().WithTimeout(std::chrono::microseconds(50 * (i % 7)));
        const bool patient = i % 2 == 0;
        if (q.Take(patient ? Context::Background() : ctx) != Outcome::kTaken) continue;
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // holds the turn too.
        if (holders.fetch_add(1) != 0) overlaps++;
        taken++;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // Must come before Release: the next holder could otherwise start while the count is still
        // 1 and report an overlap that did not happen.
        holders.fetch_sub(1);
        q.Release();
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_GE(taken, 32 * 20) << "every patient caller gets each of its turns";
  EXPECT_EQ(q.waiting(), 0u);
  // A turn handed to a caller that had just left would still be held here, and this Take would run
  // into its deadline.
  EXPECT_EQ(q.Take(Context::Background().WithTimeout(1s)), Outcome::kTaken);
}

}  // namespace
}  // namespace brintel::run
