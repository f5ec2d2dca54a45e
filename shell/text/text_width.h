// Display width of UTF-8 text in a fixed-width terminal font.
#pragma once

#include <string_view>

namespace shell {

// Cells `text` occupies on a terminal: wide East Asian characters and emoji
// (with their modifiers, variation selectors and zero-width-joined parts)
// count two, combining marks none, other code points one. A tab advances to
// the next multiple of eight; a line break starts a new line, and the widest
// line counts. Control characters take no cell.
size_t DisplayWidth(std::string_view text);

}  // namespace shell
