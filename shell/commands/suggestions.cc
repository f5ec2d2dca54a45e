#include "commands/suggestions.h"

#include <algorithm>

namespace shell {
namespace {

constexpr size_t kSubstitutionCost = 3;

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : kSubstitutionCost);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view typed, std::vector<std::string> names,
                                      size_t max_distance) {
  std::sort(names.begin(), names.end());
  std::vector<std::pair<size_t, size_t>> scored;  // distance, position
  for (size_t i = 0; i < names.size(); i++) {
    std::string_view name = names[i];
    // A name longer than what was typed is compared by its start only.
    if (typed.size() < name.size()) name = name.substr(0, typed.size());
    scored.emplace_back(EditDistance(name, typed), i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [distance, index] : scored) {
    if (out.size() == 5 || (!out.empty() && distance > max_distance)) break;
    out.push_back(names[index]);
  }
  return out;
}

}  // namespace shell
