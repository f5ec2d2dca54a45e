// Whether the terminal's background is dark or light, asked of the terminal
// itself as the DuckDB program asks it, so that the colours it paints with
// can be read on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class Background { kDark, kLight, kUnknown };

// Asks the terminal on `in`/`out` for its background colour (and its device
// attributes, which every terminal answers, so that one that does not know
// the colour says so at once). None when no answer came within the wait.
std::optional<Background> AskBackground(int in, int out);

// The background an answer names: `rgb:RRRR/GGGG/BBBB` after OSC 11; dark
// or light by its luminance, unknown in between or when it names none.
Background BackgroundFromAnswer(std::string_view answer);

}  // namespace shell
