#include "render/value_paint.h"

#include <cctype>
#include <vector>

namespace shell {
namespace {

bool IsTemporal(duckdb_type id) {
  switch (id) {
    case DUCKDB_TYPE_DATE:
    case DUCKDB_TYPE_TIME:
    case DUCKDB_TYPE_TIME_NS:
    case DUCKDB_TYPE_TIME_TZ:
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_S:
    case DUCKDB_TYPE_TIMESTAMP_MS:
    case DUCKDB_TYPE_TIMESTAMP_NS:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return true;
    default:
      return false;
  }
}

bool IsNested(const ColumnType& type) {
  switch (type.id()) {
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY:
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_MAP:
    case DUCKDB_TYPE_VARIANT:
      return true;
    default:
      return type.IsJson();
  }
}

// Whether a "null" (in any case) starts at `at`. A bare "null" is a value,
// not a member.
bool IsNull(std::string_view text, size_t at) {
  static constexpr std::string_view kNull = "null";
  if (at + kNull.size() > text.size() || text.size() == kNull.size()) return false;
  for (size_t k = 0; k < kNull.size(); k++) {
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != kNull[k]) return false;
  }
  return true;
}

// Past the end of a string quoted with `quote` whose text goes on at
// `from` (a backslash escapes the next byte); npos when it does not close.
size_t QuotedEnd(std::string_view text, size_t from, char quote) {
  for (size_t k = from; k < text.size(); k++) {
    if (text[k] == '\\') {
      k++;
    } else if (text[k] == quote) {
      return k + 1;
    }
  }
  return std::string_view::npos;
}

constexpr std::string_view kCutMark = "…";

}  // namespace

ValuePaint ValuePaintOf(const ColumnType& type) {
  ValuePaint paint;
  if (type.traits().number) paint.element = HighlightElement::kNumericValue;
  if (IsTemporal(type.id())) paint.element = HighlightElement::kTemporalValue;
  paint.nested = IsNested(type);
  return paint;
}

void AppendPaintedValue(std::string& out, const Highlight& highlight, const ValuePaint& paint,
                        std::string_view text, ValueLines* lines) {
  if (!paint.nested) {
    out += highlight.Paint(paint.element, text);
    return;
  }
  // Each line of a value laid out over lines is painted on its own, as
  // DuckDB does. The text between two painted parts is painted even when
  // empty. A NULL as the engine writes it is not told apart inside a map
  // ("{k=NULL}"), nor after a map's "=" outside any bracket; a "null" as a
  // laid-out value spells it always is.
  size_t run = 0;
  auto part = [&](size_t start, size_t end, HighlightElement e) {
    // The mark of a cut value takes the colour of what it follows.
    if (text.substr(end) == kCutMark) end = text.size();
    out += highlight.Paint(paint.element, text.substr(run, start - run));
    out += highlight.Paint(e, text.substr(start, end - start));
    run = end;
  };
  ValueLines fresh;
  ValueLines& carry = lines ? *lines : fresh;
  std::vector<Bracket>& in_map = carry.brackets;
  size_t i = 0;
  // A string that closed at the end of a line below the cell's first, in
  // a value cut into lines by width, is painted once more, empty, at the
  // start of the next, as DuckDB does.
  if (carry.closed_at_end) part(0, 0, HighlightElement::kStringConstant);
  carry.closed_at_end = false;
  if (carry.quote) {
    // The rest of a string from the line above.
    size_t end = QuotedEnd(text, 0, carry.quote);
    i = end == std::string_view::npos ? text.size() : end;
    if (carry.painted) part(0, i, HighlightElement::kStringConstant);
    if (end != std::string_view::npos) carry.quote = 0;
  }
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t end = QuotedEnd(text, i + 1, c);
      if (end == std::string_view::npos) {
        carry.quote = c;
        carry.painted = carry.lines > 0;
        end = text.size();
      } else if (end == text.size()) {
        carry.closed_at_end = carry.wrapped && carry.lines > 0;
      }
      part(i, end, HighlightElement::kStringConstant);
      i = end;
      continue;
    }
    if (IsNull(text, i)) {
      bool laid_out = text.substr(i, 4) == "null";
      bool after_equals = i > 0 && text[i - 1] == '=';
      bool map_value = in_map.empty() || in_map.back() == Bracket::kObject
                           ? after_equals
                           : in_map.back() == Bracket::kMap;
      if (laid_out || !map_value) {
        part(i, i + 4, HighlightElement::kNullValue);
        i += 4;
        continue;
      }
    }
    if (c == '[') in_map.push_back(Bracket::kList);
    if (c == '{') {
      // A map's first key is not quoted; an object that ends its line
      // does not tell.
      char next = i + 1 < text.size() ? text[i + 1] : 0;
      in_map.push_back(next == 0                                    ? Bracket::kObject
                       : next != '\'' && next != '"' && next != '}' ? Bracket::kMap
                                                                    : Bracket::kStruct);
    }
    if ((c == ']' || c == '}') && !in_map.empty()) in_map.pop_back();
    i++;
  }
  if (run < text.size()) out += highlight.Paint(paint.element, text.substr(run));
  carry.lines++;
}

}  // namespace shell
