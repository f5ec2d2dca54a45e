// GEOMETRY values are stored as well-known binary (WKB); the engine spells
// them as well-known text: `POINT (1 2)`, `POLYGON Z ((0 0 1, ...))`.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Appends the WKT of `wkb`; false (with `out` unchanged) when it is malformed.
bool AppendGeometryText(std::string& out, std::string_view wkb);

}  // namespace shell
