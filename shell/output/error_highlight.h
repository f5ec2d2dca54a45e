// Errors as .highlight_errors paints them: the error's type on a line of its
// own, quoted names in the message, and the SQL an error points into token
// by token, the token it points at stressed.
#pragma once

#include <string>
#include <string_view>

#include "output/highlight.h"

namespace shell {

// True when `message` starts with its type ("Catalog Error: …"), as the
// engine's errors and the program's own typed ones do.
bool HasErrorType(std::string_view message);

// A typed message painted: "TYPE Error:" and a line break, then the rest
// as HighlightedErrorText paints it.
std::string HighlightedError(const Highlight& highlight, std::string_view message);

// The text of an error painted: up to its first "Error:" stressed, quoted
// words as suggestions, and a "LINE N:" part as SQL tokens.
std::string HighlightedErrorText(const Highlight& highlight, std::string_view text);

}  // namespace shell
