// Display width of UTF-8 text in a fixed-width terminal font.
#pragma once

#include <string_view>

namespace shell {

// Cells `text` takes as the engine measures it: each grapheme cluster as
// wide as its first code point (wide East Asian characters and emoji two,
// combining marks none, others one), so marks, skin tones, variation
// selectors and zero-width-joined parts add nothing and a flag of two
// regional indicators takes one. A tab advances to the next multiple of
// eight; control characters take no cell. A line break starts the count
// again: the last line is what counts (CR LF is one cluster, no break).
size_t DisplayWidth(std::string_view text);

}  // namespace shell
