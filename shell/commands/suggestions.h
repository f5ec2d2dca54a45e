// "Did you mean": the known names closest to a mistyped one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Up to five of `names` nearest to `typed` by edit distance, nearest first
// (ties in the order given); at least one when `names` is not empty.
std::vector<std::string> ClosestNames(std::string_view typed,
                                      const std::vector<std::string>& names);

}  // namespace shell
