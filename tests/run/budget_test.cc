/*
 * Checks how a budget is completed from the host's figures and then divided among calls.
 * MakeBudget fills in what is unset and refuses a budget that cannot give each call its least
 * memory. SplitBudget deals the result out to n calls, and Reserve is the part held back while n
 * is below max_calls.
 */
#include "run/budget.h"

#include <gtest/gtest.h>

#include <numeric>

namespace brintel::run {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

TEST(Budget, UnsetPartsComeFromTheHost) {
  const HostFigures host{24 * kGiB, 15, 100 * kGiB};
  Result<Budget> b = MakeBudget({}, host);
  ASSERT_TRUE(b.ok()) << b.error().message();
  // Dividing before multiplying is part of the expected value: 24 GiB / 10 * 8 is 20615843016,
  // while multiplying first would give 20615843020.
  EXPECT_EQ(b->memory, host.memory / 10 * 8);
  EXPECT_EQ(b->threads, 15u);
  EXPECT_EQ(b->temp_space, host.free_space / 10 * 9);
  EXPECT_EQ(b->max_calls, 30u) << "twice the threads";

  Result<Budget> set = MakeBudget({.memory = kGiB, .threads = 2, .temp_space = kGiB}, host);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->memory, kGiB);
  EXPECT_EQ(set->threads, 2u);
  EXPECT_EQ(set->max_calls, 4u);
  // Little memory bounds the calls, so that each has its least share.
  Result<Budget> small = MakeBudget({.memory = 256ull << 20, .threads = 8}, host);
  ASSERT_TRUE(small.ok());
  // 256 MiB holds four least shares of 64 MiB, which is below twice the 8 threads, so memory
  // decides.
  EXPECT_EQ(small->max_calls, 4u);
}

TEST(Budget, RefusesWhatCannotGiveEachCallItsLeastShare) {
  const HostFigures host{24 * kGiB, 15, 100 * kGiB};
  Result<Budget> tiny = MakeBudget({.memory = 10ull << 20}, host);
  ASSERT_FALSE(tiny.ok());
  EXPECT_EQ(tiny.error().message(),
            "BRINTEL_MEMORY: 10.0 MiB is less than one call's least share, 64.0 MiB");
  Result<Budget> crowded = MakeBudget({.memory = kGiB, .max_calls = 17}, host);
  ASSERT_FALSE(crowded.ok());
  EXPECT_EQ(crowded.error().message(),
            "BRINTEL_MAX_CALLS: 17 calls cannot each have 64.0 MiB of 1.0 GiB of memory");
  // 16 calls of 64 MiB fill 1 GiB exactly and still pass; the 17 above would need 1088 MiB.
  EXPECT_TRUE(MakeBudget({.memory = kGiB, .max_calls = 16}, host).ok());
  EXPECT_FALSE(MakeBudget({}, HostFigures{0, 15, kGiB}).ok());
}

TEST(Budget, SharesNeverAddUpPastTheBudget) {
  const Budget b{
      .memory = 10 * kGiB + 12345, .threads = 15, .temp_space = 7 * kGiB, .max_calls = 40};
  for (size_t n : {1, 2, 3, 8, 15, 16, 40}) {
    const std::vector<Share> shares = SplitBudget(b, n);
    ASSERT_EQ(shares.size(), n);
    uint64_t memory = 0, threads = 0, temp = 0;
    for (const Share& s : shares) {
      memory += s.memory;
      threads += s.threads;
      temp += s.temp_space;
      EXPECT_GE(s.threads, 1u);
      EXPECT_EQ(s.memory % (1 << 20), 0u) << "whole MiB";
      EXPECT_EQ(s.memory, shares[0].memory) << "even";
    }
    // Below the limit a reserve stays free for a call that comes.
    const Share kept = n < b.max_calls ? Reserve(b) : Share{};
    EXPECT_LE(memory, b.memory - kept.memory) << n;
    // Rounding each share down to whole MiB loses less than 1 MiB per call. For n = 3, 9920 MiB
    // after the reserve gives 3306 each and leaves 2 MiB and the odd 12345 bytes.
    EXPECT_GT(memory, b.memory - kept.memory - n * (1 << 20)) << n;
    EXPECT_LE(temp, b.temp_space - kept.temp_space) << n;
    // Each call needs a thread, so with more calls than threads the sum goes past the budget: 16
    // calls get 16 of 15.
    EXPECT_EQ(threads, std::max<uint64_t>(15, n)) << n;
  }
  EXPECT_EQ(SplitBudget(b, 1)[0].threads, 15u) << "a lone call has every thread";
  EXPECT_EQ(Reserve(b).memory, 320u << 20) << "a 32nd";
  EXPECT_EQ(
      Reserve(Budget{.memory = 1ull << 30, .threads = 1, .temp_space = 1ull << 30, .max_calls = 2})
          .memory,
      kMinCallMemory);
  EXPECT_EQ(SplitBudget(b, 2)[0].threads, 8u);
  EXPECT_EQ(SplitBudget(b, 2)[1].threads, 7u);
}

}  // namespace
}  // namespace brintel::run
