// The text typed at the terminal painted as the DuckDB program paints it:
// keywords, numbers, strings and comments each in their colour, a
// dot-command's name as a keyword.
#pragma once

#include <string>
#include <string_view>

#include "output/highlight.h"

namespace shell {

// `text` with colour codes added around its tokens; every byte of it is
// kept, so the painted text takes the same cells.
std::string PaintInput(const Highlight& highlight, std::string_view text);

}  // namespace shell
