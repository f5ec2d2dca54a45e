// Display width of UTF-8 text in a fixed-width terminal font.
#pragma once

#include <string_view>

namespace shell {

// Columns `text` occupies: wide East Asian characters and emoji count two,
// combining marks none, everything else one per code point.
size_t DisplayWidth(std::string_view text);

}  // namespace shell
