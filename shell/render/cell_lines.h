// duckbox cells as lines of a box: control bytes written as escapes, and
// text longer than its column cut or wrapped to the column's width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Control bytes as C escapes (\n, \t, \e ...), else as a backslash and the
// decimal value, so a cell is always one line.
std::string EscapedCell(std::string_view text);

// `text` cut to at most `width` cells, ending in an ellipsis when cut.
std::string Truncated(std::string_view text, size_t width);

// `text` over lines of at most `width` cells, broken wherever the width
// ends; after `max_lines` lines the last one is cut with an ellipsis.
std::vector<std::string> Wrapped(std::string_view text, size_t width, size_t max_lines);

}  // namespace shell
