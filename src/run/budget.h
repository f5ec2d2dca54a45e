// The service-wide budget of its calls: memory, threads and temporary space
// divided between the calls that run at once, and how many may run.
//
// Read once at start-up. Each part an operator does not set comes from the
// host: memory is 80% of the host's memory, or of the service's memory
// cgroup limit when that is lower (what DuckDB itself assumes for one
// engine); threads are the cores the service may run on (its CPU affinity,
// and its CPU cgroup quota when it has one); temporary space is 90% of the
// free space of the file system holding the calls' temporary folders. The
// running-call limit is then twice the threads, but never so many that a
// call's share of memory would fall below kMinCallMemory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace brintel::run {

// The least memory a running call is given: DuckDB answers small queries
// in a few MiB and spills the rest of a large one.
inline constexpr uint64_t kMinCallMemory = 64ull << 20;

struct Budget {
  uint64_t memory = 0;      // bytes for all running calls' engines together
  uint64_t threads = 0;     // engine threads in all, at least one per call
  uint64_t temp_space = 0;  // bytes of spilled temporary files in all
  uint64_t max_calls = 0;   // programs running at once; more wait
  bool operator==(const Budget&) const = default;
};

// What an operator set; 0 leaves the part to the host's figures.
using BudgetSettings = Budget;

// One running call's part of the budget.
struct Share {
  uint64_t memory = 0;
  uint64_t threads = 0;
  uint64_t temp_space = 0;
  bool operator==(const Share&) const = default;
};

// The host's figures, each from what the service can use (see above).
struct HostFigures {
  uint64_t memory = 0;      // physical memory, or the memory cgroup's limit if lower
  uint64_t cores = 0;       // cores the service may run on
  uint64_t free_space = 0;  // free bytes where temporary folders live
};
HostFigures ReadHostFigures(const std::string& temp_root);

// The budget: what the operator set, the rest from the host. Fails when the
// memory cannot give every running call kMinCallMemory ("BRINTEL_MEMORY ...")
// or when no figure of the host could be read.
Result<Budget> MakeBudget(const BudgetSettings& set, const HostFigures& host);

// Where the calls' temporary folders live: TMPDIR when it is absolute, else
// /tmp.
std::string CallTempRoot();

// What the calls running share out leaves free for a call that starts
// while fewer than max_calls run: a reserve of memory and of temporary space
// (a 32nd of each, at least kMinCallMemory of memory), so that a short call
// beside long ones takes only what is free and nobody's share changes.
Share Reserve(const Budget& budget);

// The balanced shares of `running` calls (at least one) under `budget`:
// memory and temporary space split evenly (memory in whole MiB) after the
// reserve is set aside (none once max_calls run), threads split as evenly
// as they go with the first calls taking the remainder, each call at least
// one.
std::vector<Share> SplitBudget(const Budget& budget, size_t running);

// The share of a call that starts beside calls holding `taken` in all, out
// of what is free, when the reserve is free and fewer than max_calls run
// with it (`running`, the newcomer included): at most its balanced share,
// the threads left over (at least one). None otherwise: the shares are then
// balanced anew, the newcomer's included.
std::optional<Share> NewcomerShare(const Budget& budget, const Share& taken, size_t running);

// "memory 19.2 GiB, 15 threads, temporary space 69.3 GiB, 30 running calls".
std::string DescribeBudget(const Budget& budget);

}  // namespace brintel::run
