// Where the completion menu puts its candidates, for windows of several
// widths (the layouts DuckDB's shell draws for the same candidates).
#include "terminal/completion_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

// The rows as the candidates' numbers, "0 1 2|3 4".
std::string Rows(const MenuLayout& layout) {
  std::string out;
  for (const MenuRow& row : layout.rows) {
    if (!out.empty()) out += "|";
    for (size_t k = 0; k < row.items.size(); k++)
      out += (k ? " " : "") + std::to_string(row.items[k]);
  }
  return out;
}

TEST(CompletionMenu, LaysOutTheCandidatesForTheWindowsWidth) {
  // cust2, customers, "cube ", "current ", "cursor ", icu_calendar_names,
  // "document ", "execute ".
  const std::vector<size_t> widths = {5, 9, 5, 8, 7, 18, 9, 8};
  struct Case {
    size_t columns, stride;
    std::string rows;
  } cases[] = {
      {100, 19, "0 1 2 3 4|5 6 7"}, {76, 19, "0 1 2 3|4 5 6 7"}, {57, 19, "0 1 2|3 4 5|6 7"},
      {38, 19, "0 1|2 3|4 5|6 7"},  {37, 10, "0 1 2|3 4|5|6 7"}, {22, 10, "0 1|2 3|4|5|6 7"},
      {21, 9, "0|1|2 3|4|5|6|7"},
  };
  for (const Case& c : cases) {
    MenuLayout layout = LayOutMenu(widths, c.columns);
    EXPECT_EQ(layout.stride, c.stride) << c.columns;
    EXPECT_EQ(Rows(layout), c.rows) << c.columns;
  }
}

}  // namespace
}  // namespace shell
