#include "commands/suggestions.h"

#include <algorithm>

namespace shell {
namespace {

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view typed,
                                      const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, size_t>> scored;  // distance, position
  for (size_t i = 0; i < names.size(); i++) scored.emplace_back(EditDistance(typed, names[i]), i);
  std::stable_sort(scored.begin(), scored.end());
  // Names within a few edits; failing that, the single nearest one.
  size_t limit = std::max<size_t>(3, typed.size() / 3);
  std::vector<std::string> out;
  for (const auto& [distance, index] : scored) {
    if (out.size() == 5 || (distance > limit && !out.empty())) break;
    out.push_back(names[index]);
  }
  return out;
}

}  // namespace shell
