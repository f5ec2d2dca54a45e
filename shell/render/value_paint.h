// How duckbox paints a value with .highlight_results on: in the colour of
// its kind (number, date or time, other), and inside a nested value each
// quoted string and each NULL in a colour of its own.
#pragma once

#include <string>
#include <string_view>

#include "engine/column_type.h"
#include "output/highlight.h"

namespace shell {

struct ValuePaint {
  HighlightElement element = HighlightElement::kStringValue;
  // LIST, ARRAY, STRUCT, MAP, VARIANT and JSON text: strings and NULLs
  // inside painted apart.
  bool nested = false;
};

ValuePaint ValuePaintOf(const ColumnType& type);

// Appends `text` painted as `paint` says.
void AppendPaintedValue(std::string& out, const Highlight& highlight, const ValuePaint& paint,
                        std::string_view text);

}  // namespace shell
