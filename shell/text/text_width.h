// Display width of UTF-8 text in a fixed-width terminal font.
#pragma once

#include <string_view>

namespace shell {

// Cells `text` takes as the engine measures it: each grapheme cluster
// (UAX #29, Indic conjuncts included) as wide as its first code point (wide
// East Asian characters and emoji two, marks of every kind and format
// characters none, others one), so marks, skin tones, variation selectors
// and zero-width-joined parts add nothing and a flag of two regional
// indicators takes one. A tab advances to the next multiple of eight;
// control characters take no cell, and an ESC none along with the escape
// sequence it starts. A line break starts the count again: the last line is
// what counts (CR LF is one cluster, no break).
size_t DisplayWidth(std::string_view text);

}  // namespace shell
