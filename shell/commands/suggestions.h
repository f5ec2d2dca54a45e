// "Did you mean": the known names closest to a mistyped one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Up to five of `names` nearest to `typed`, nearest first and alphabetical
// among equals: the nearest always, the others while at most `max_distance`
// away. The distance counts insertions and deletions (a substitution costs
// more than both), over as much of a longer name as `typed` has.
std::vector<std::string> ClosestNames(std::string_view typed, std::vector<std::string> names,
                                      size_t max_distance);

// "Unknown highlighting color 'X'" with the colour names nearest to it in
// any letter case, as the commands that take a colour report one they do
// not know.
std::string UnknownColorMessage(std::string_view name);

}  // namespace shell
