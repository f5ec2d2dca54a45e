/*
 * Packs candidate indexes into rows in their given order, with one stride for the whole menu.
 */
#include "terminal/completion_menu.h"

#include <algorithm>

namespace shell {

MenuLayout LayOutMenu(const std::vector<size_t>& widths, size_t columns) {
  MenuLayout layout;
  size_t widest = 0;
  for (size_t width : widths) widest = std::max(widest, width);
  layout.stride = widest + 1;
  if (columns / layout.stride < 2) {
    const size_t half = columns / 2;
    // On 80 columns with a widest candidate of 50, a stride of 51 fits once, so it becomes 10,
    // eight to a row.
    layout.stride = std::min<size_t>(10, half > 1 ? half - 1 : 1);
  }
  const size_t per_row = std::max<size_t>(1, columns / layout.stride);
  MenuRow row;
  for (size_t i = 0; i < widths.size(); i++) {
    if (widths[i] + 1 > layout.stride) {
      // The row begun is closed first, so that candidates keep their order.
      if (!row.items.empty()) layout.rows.push_back(std::move(row));
      row = MenuRow{};
      layout.rows.push_back(MenuRow{{i}});
      continue;
    }
    row.items.push_back(i);
    if (row.items.size() == per_row) {
      layout.rows.push_back(std::move(row));
      row = MenuRow{};
    }
  }
  if (!row.items.empty()) layout.rows.push_back(std::move(row));
  return layout;
}

}  // namespace shell
