/*
 * Turns operator text into run::BudgetSettings, and those settings plus the host's figures into a
 * run::Budget. A single table ties a part's name to its environment variable, its kind and its
 * field. ReadBudgetSwitches walks it to find variables and passes each one set to ReadBudgetPart,
 * which searches the same table by name. The first bad value ends the reading with an error.
 */
#include "app/budget_switches.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include "base/byte_size.h"
#include "base/text.h"

namespace brintel::app {
namespace {

struct part {
  std::string_view name;  // as ReadBudgetPart knows it
  std::string_view env;   // the switch
  bool size;              // a size, else a count
  // Applied to a BudgetSettings, so that type must be run::Budget or derive from it.
  uint64_t run::Budget::*field;
};

constexpr std::array<part, 4> kParts = {{
    {"memory", "BRINTEL_MEMORY", true, &run::Budget::memory},
    {"threads", "BRINTEL_THREADS", false, &run::Budget::threads},
    {"temp_space", "BRINTEL_TEMP_SPACE", true, &run::Budget::temp_space},
    {"max_calls", "BRINTEL_MAX_CALLS", false, &run::Budget::max_calls},
}};

}  // namespace

Error ReadBudgetPart(std::string_view name, std::string_view text, run::BudgetSettings* set) {
  if (text.empty()) return Error();
  for (const part& p : kParts) {
    if (p.name != name) continue;
    if (p.size) {
      std::optional<uint64_t> bytes = bytesize::Parse(text);
      if (!bytes) return Error::New("want a size such as 4GiB or 500MB, got " + text::Quote(text));
      set->*p.field = *bytes;
      return Error();
    }
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first non-digit, so for "8x" it yields 8 with end at the x;
    // comparing end rejects that.
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 1'000'000) {
      return Error::New("want a whole number of at least 1, got " + text::Quote(text));
    }
    set->*p.field = n;
    return Error();
  }
  return Error::New("no budget part " + std::string(name));
}

Result<run::BudgetSettings> ReadBudgetSwitches() {
  run::BudgetSettings set;
  for (const part& p : kParts) {
    // A string_view need not end in a null, so getenv gets a std::string copy.
    const char* value = std::getenv(std::string(p.env).c_str());
    if (!value) continue;
    if (Error e = ReadBudgetPart(p.name, value, &set)) {
      return Error::New(std::string(p.env) + ": " + e.message());
    }
  }
  return set;
}

Result<run::Budget> StartBudget(const run::BudgetSettings& set) {
  return run::MakeBudget(set, run::ReadHostFigures(run::CallTempRoot()));
}

}  // namespace brintel::app
