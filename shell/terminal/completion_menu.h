// The menu of completion candidates drawn under the line when Tab finds
// several: where each candidate goes, row by row, as DuckDB's shell lays
// them out.
#pragma once

#include <cstddef>
#include <vector>

namespace shell {

struct MenuRow {
  std::vector<size_t> items;  // indexes of the candidates, left to right
};

struct MenuLayout {
  size_t stride = 0;  // the cells from one item's start to the next
  std::vector<MenuRow> rows;
};

// Lays out candidates of these display widths on a window `columns` wide:
// a grid of columns as wide as the widest candidate and a blank when at
// least two fit; else columns of ten cells (nine on a window narrower than
// 22), a candidate too wide for one on a row of its own.
MenuLayout LayOutMenu(const std::vector<size_t>& widths, size_t columns);

}  // namespace shell
