// A nested value (struct, map, list, JSON, variant) too wide for its duckbox
// column, broken along its structure rather than wherever the width ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The lines of `text`, the engine's text of a nested value, within `width`
// cells and at most `max_lines` lines; none when it does not lay out so.
//
// What fits stays on one line. An object (struct, map, JSON object) that
// does not opens on its line, puts its members two cells in and closes on
// a line of its own; a list puts its elements one cell in. A map key that
// is a container breaks as a value does, its value after its bracket; in a
// map's value a struct's key stands a cell further from its value up to the
// next comma, as DuckDB lays it out. Spacing outside quotes is made
// regular (", " and ": "), so JSON written over several lines reads as one
// value, and control bytes are escaped. The layout puts
// one member or element on a line; when that takes more than `max_lines`,
// a compact one fills each line with as many as fit. A plain value wider
// than its line, or text that is not one nested value, lays out no lines.
std::vector<std::string> NestedLines(std::string_view text, size_t width, size_t max_lines);

}  // namespace shell
