#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace shell {

// Levenshtein distance with a given cost for substituting one byte (an
// insertion or a deletion costs 1); the program's suggestion lists differ
// only in that cost.
inline size_t EditDistance(std::string_view a, std::string_view b, size_t substitution_cost) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : substitution_cost);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace shell
