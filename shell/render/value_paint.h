// How duckbox paints a value with .highlight_results on: in the colour of
// its kind (number, date or time, other), and inside a nested value each
// quoted string and each NULL in a colour of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// What one line of a cell leaves to the next: a quoted string still open,
// and whether its rest is painted as a string. DuckDB paints the rest of a
// string only when it opened below the cell's first line.
// A bracket open around the text: a list, a struct, a map, or an object
// whose kind its line did not show.
enum class Bracket { kList, kStruct, kMap, kObject };

struct ValueLines {
  char quote = 0;
  bool painted = false;
  bool wrapped = false;        // lines cut by width rather than laid out
  bool closed_at_end = false;  // a string closed as the line ended
  size_t lines = 0;            // lines of the cell painted so far
  std::vector<Bracket> brackets;
};

// Appends `text` painted as `paint` says; `lines`, when given, carries an
// open string from line to line of one cell.
void AppendPaintedValue(std::string& out, const Highlight& highlight, const ValuePaint& paint,
                        std::string_view text, ValueLines* lines = nullptr);

}  // namespace shell
