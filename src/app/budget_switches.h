// The operators' budget switches, read at start-up like the others:
//   BRINTEL_MEMORY=SIZE      memory for all running calls (default: 80% of the
//                            host's memory or of the service's cgroup limit)
//   BRINTEL_THREADS=N        engine threads for all running calls (default:
//                            the cores the service may use)
//   BRINTEL_TEMP_SPACE=SIZE  temporary files for all running calls (default:
//                            90% of the free space where their folders live)
//   BRINTEL_MAX_CALLS=N      programs running at once; more wait (default:
//                            twice the threads, bounded by the memory)
// Sizes as DuckDB writes them: 4GiB, 500MB, 1.5GB. Unset or empty leaves
// the default. brintel-mcp takes the same as --memory, --threads,
// --temp-space and --max-calls.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "run/budget.h"

namespace brintel::app {

// Reads one part of the budget from `text` into `set` (empty: left as it
// is). `part` is one of "memory", "threads", "temp_space", "max_calls".
// Fails with "want a size such as 4GiB or 500MB, got \"TEXT\"" or "want a
// whole number of at least 1, got \"TEXT\"".
Error ReadBudgetPart(std::string_view part, std::string_view text, run::BudgetSettings* set);

// The budget the switches set; fails with "NAME: " and ReadBudgetPart's
// message.
Result<run::BudgetSettings> ReadBudgetSwitches();

// The service's budget: `set` over the host's figures. Fails with
// MakeBudget's message.
Result<run::Budget> StartBudget(const run::BudgetSettings& set);

}  // namespace brintel::app
