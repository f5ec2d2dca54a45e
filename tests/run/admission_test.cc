/*
 * Checks how calls share a fixed budget of memory, threads and temporary space, and how they queue
 * once the limit is reached. A call reads its starting share from its settings and later changes
 * from its channel, so the tests compare both with the expected text. Places are given back by
 * resetting them, which enlarges the shares of those that remain. The last test goes through
 * Runner and a real shell to check what a program receives.
 */
#include "run/admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "run/runner.h"

namespace brintel::run {
namespace {

using namespace std::chrono_literals;

// In MiB this is 1024 of memory and 2048 of temporary space. Below the limit 64 of each is held
// back, so a lone call gets 960 and 1984; at the limit of two calls nothing is, and each gets 512
// and 1024.
constexpr Budget kBudget{
    .memory = 1ull << 30, .threads = 4, .temp_space = 2ull << 30, .max_calls = 2};

std::string shareText(uint64_t memory_mib, uint64_t threads, uint64_t temp_mib) {
  return "memory_limit=" + std::to_string(memory_mib) + "MiB\nthreads=" + std::to_string(threads) +
         "\nmax_temp_directory_size=" + std::to_string(temp_mib) + "MiB\n";
}

std::string told(const Admission::Place& place) {
  std::string text;
  zygote_wire::EncodeSettings(place.settings(), &text);
  return text;
}

// What the program would have read from its channel so far.
std::string drain(int fd) {
  // The channel is made non-blocking so that read ends the loop when nothing is left instead of
  // waiting. The old flags are put back because they belong to the open pipe, not just to this
  // descriptor.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return out;
}

void awaitWaiting(const Admission& a, size_t n) {
  // Polls for about 2 seconds at most, then lets the assertion report the count it found.
  for (int i = 0; i < 2000 && a.waiting() != n; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(a.waiting(), n);
}

TEST(Admission, SharesFollowTheCallsRunningAndComeBack) {
  auto admission = std::make_shared<Admission>(kBudget);
  auto first = admission->Enter(Context::Background());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(told(**first), shareText(960, 4, 1984)) << "a lone call has all but the reserve";

  auto second = admission->Enter(Context::Background());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(told(**second), shareText(512, 2, 1024));
  // The first was told its smaller share before the second started; the
  // second learns its own from its settings only.
  EXPECT_EQ(drain((*first)->channel()), shareText(512, 2, 1024) + "\n");
  EXPECT_EQ(drain((*second)->channel()), "");

  second->reset();
  EXPECT_EQ(drain((*first)->channel()), shareText(960, 4, 1984) + "\n") << "given back";
  EXPECT_EQ(admission->running(), 1u);
}

// Blocks until the program would have read an update.
std::string awaitUpdate(int fd) {
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, 10000);
  return drain(fd);
}

// The last whole update in what the program would have read.
std::string lastUpdate(const std::string& read) {
  // An update ends with an empty line. In "a=1\n\nb=2\n\n" the last end is at 8 and the one before
  // at 3, so the result is the text from 5 on, "b=2\n\n". With one update only, it starts at 0.
  const size_t end = read.rfind("\n\n");
  if (end == std::string::npos) return "";
  const size_t start = read.rfind("\n\n", end - 1);
  return read.substr(start == std::string::npos ? 0 : start + 2,
                     end + 2 - (start == std::string::npos ? 0 : start + 2));
}

TEST(Admission, ACallBelowTheLimitTakesTheReserveAndNobodyElsesShareChanges) {
  // The second argument is the delay before shares are evened out. An hour keeps that from
  // happening during the test, so each change seen here comes from a call entering or leaving.
  auto admission = std::make_shared<Admission>(Budget{kBudget.memory, 4, kBudget.temp_space, 4},
                                               std::chrono::hours(1));
  auto first = admission->Enter(Context::Background());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(told(**first), shareText(960, 4, 1984));
  // The reserve and a thread, and no change for the first.
  auto second = admission->Enter(Context::Background());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(told(**second), shareText(64, 1, 64));
  second->reset();
  EXPECT_EQ(drain((*first)->channel()), "");
  // With the reserve taken, a newcomer has every share balanced at once.
  second = admission->Enter(Context::Background());
  auto third = admission->Enter(Context::Background());
  ASSERT_TRUE(third.ok());
  // Three calls share what is left beside the reserve: 960 / 3 = 320 and 1984 / 3 = 661, rounded
  // down. Of the 4 threads the first call gets 2 and the others 1 each.
  EXPECT_EQ(told(**third), shareText(320, 1, 661));
  EXPECT_EQ(drain((*first)->channel()), shareText(320, 2, 661) + "\n");
  EXPECT_EQ(drain((*second)->channel()), shareText(320, 1, 661) + "\n");
  auto fourth = admission->Enter(Context::Background());
  ASSERT_TRUE(fourth.ok());
  EXPECT_EQ(told(**fourth), shareText(256, 1, 512)) << "no reserve kept at the limit";
  third->reset();
  fourth->reset();
  second->reset();
  // Several updates have piled up in the pipe by now, one after another; only the last tells the
  // current share.
  EXPECT_EQ(lastUpdate(drain((*first)->channel())), shareText(960, 4, 1984) + "\n")
      << "all given back";
}

TEST(Admission, ACallThatStaysIsBalancedWithTheOthersAMomentLater) {
  // With a delay of 1 ms the balancing comes almost at once: two calls get 960 / 2 = 480 and 1984
  // / 2 = 992, with the reserve still kept as the limit is four.
  auto admission = std::make_shared<Admission>(Budget{kBudget.memory, 4, kBudget.temp_space, 4},
                                               std::chrono::milliseconds(1));
  auto first = admission->Enter(Context::Background());
  auto second = admission->Enter(Context::Background());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(told(**second), shareText(64, 1, 64));
  EXPECT_EQ(lastUpdate(awaitUpdate((*first)->channel())), shareText(480, 2, 992) + "\n");
  EXPECT_EQ(lastUpdate(awaitUpdate((*second)->channel())), shareText(480, 2, 992) + "\n");
}

TEST(Admission, PastTheLimitCallsWaitInArrivalOrderUntilTheirContextEnds) {
  auto admission = std::make_shared<Admission>(Budget{kBudget.memory, 4, kBudget.temp_space, 1});
  auto holder = admission->Enter(Context::Background());
  ASSERT_TRUE(holder.ok());

  EXPECT_EQ(admission->Enter(Context::Background().WithTimeout(30ms)).error().message(),
            "context deadline exceeded");

  std::mutex mu;
  std::vector<int> order;
  Context hung_up = Context::Background().WithCancel();
  std::string gave_up;
  auto enter = [&](int who, const Context& ctx) {
    auto place = admission->Enter(ctx);
    if (!place.ok()) {
      gave_up = place.error().message();
      return;
    }
    // The lock is declared after the place and so is released before it. With a limit of one, the
    // next call cannot enter until this number is recorded, which makes the order reliable.
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(who);
  };  // each leaves its place at once
  std::thread a(enter, 1, Context::Background());
  // Each thread must be seen waiting before the next one starts; otherwise the arrival order would
  // be up to the scheduler.
  awaitWaiting(*admission, 1);
  std::thread b(enter, 2, hung_up);
  awaitWaiting(*admission, 2);
  std::thread c(enter, 3, Context::Background());
  awaitWaiting(*admission, 3);
  hung_up.Cancel();
  b.join();
  EXPECT_EQ(gave_up, "context canceled");
  // A waiter whose context ended has to leave the queue, or it would block those behind it.
  awaitWaiting(*admission, 2);
  holder->reset();
  a.join();
  c.join();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(admission->running(), 0u);
}

TEST(Admission, TheRunnerTellsTheProgramItsShareAndAnswersAWaitPastTheDeadlineAsADeadline) {
  Runner runner = NewRunner({"/bin/sh"}, {});
  runner.admission = std::make_shared<Admission>(Budget{kBudget.memory, 4, kBudget.temp_space, 1});
  Call call;
  // The shell prints its settings, then "pipe" if descriptor 3 is a pipe, which is where the
  // program finds its channel.
  call.Args = {"-c", "printf '%s' \"$BRINTEL_ENGINE_SETTINGS\"; [ -p /dev/fd/3 ] && echo pipe"};
  Result<RunOutcome> told = runner.Execute(Context::Background(), Spec{{}, false, true}, call);
  ASSERT_TRUE(told.ok()) << told.error().message();
  // A temporary folder of the call's own, removed when it ends, and its
  // share (alone at the limit: no reserve kept).
  const std::string& out = told->stdout_text;
  ASSERT_TRUE(out.starts_with("temp_directory=" + CallTempRoot() + "/brintel-call-")) << out;
  // 15 is the length of "temp_directory=", so this cuts out the path up to the end of the first
  // line.
  const std::string folder = out.substr(15, out.find('\n') - 15);
  EXPECT_EQ(out.substr(out.find('\n') + 1), shareText(1024, 4, 2048) + "pipe");
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;

  // One call holds the only place; another gives up at its deadline.
  Context first_ctx = Context::Background().WithCancel();
  std::thread first([&] {
    Call sleeper;
    sleeper.Args = {"-c", "exec sleep 60"};
    // A program cancelled while running must still give an ok result, unlike a call whose context
    // ends while it waits for a place.
    EXPECT_TRUE(runner.Execute(first_ctx, Spec{{}, false, true}, sleeper).ok());
  });
  // Waits until the sleeper holds the place, so that the late call is sure to find it taken.
  for (int i = 0; i < 2000 && runner.admission->running() == 0; ++i)
    std::this_thread::sleep_for(1ms);
  Result<RunOutcome> late =
      runner.Execute(Context::Background().WithTimeout(30ms), Spec{{}, false, true}, call);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "backend: /bin/sh: context deadline exceeded: ");
  first_ctx.Cancel();
  // The thread uses first_ctx and runner by reference and must end before they do. After the join
  // the place is free for the next call.
  first.join();
  EXPECT_TRUE(runner.Execute(Context::Background(), Spec{{}, false, true}, call).ok())
      << "the place came back";
}

}  // namespace
}  // namespace brintel::run
