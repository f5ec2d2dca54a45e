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

// Whether a quote at `at` opens a string: not when it follows a word, as
// where a line broken inside a string goes on.
bool OpensString(std::string_view text, size_t at) {
  if (at == 0) return true;
  char before = text[at - 1];
  return std::string_view(" [{(,:=").find(before) != std::string_view::npos;
}

// The end of the string quoted at `at` (a backslash escapes the next
// byte); the end of the text when it does not close.
size_t QuotedEnd(std::string_view text, size_t at) {
  for (size_t k = at + 1; k < text.size(); k++) {
    if (text[k] == '\\') {
      k++;
    } else if (text[k] == text[at]) {
      return k + 1;
    }
  }
  return text.size();
}

}  // namespace

ValuePaint ValuePaintOf(const ColumnType& type) {
  ValuePaint paint;
  if (type.traits().number) paint.element = HighlightElement::kNumericValue;
  if (IsTemporal(type.id())) paint.element = HighlightElement::kTemporalValue;
  paint.nested = IsNested(type);
  return paint;
}

void AppendPaintedValue(std::string& out, const Highlight& highlight, const ValuePaint& paint,
                        std::string_view text) {
  if (!paint.nested) {
    out += highlight.Paint(paint.element, text);
    return;
  }
  // Each line of a value laid out over lines is painted on its own, as
  // DuckDB does. The text between two painted parts is painted even when
  // empty. A NULL as the engine writes it is not told apart inside a map
  // ("{k=NULL}"), nor after a map's "=" outside any bracket; a "null" as a
  // laid-out value spells it always is.
  std::vector<bool> in_map;
  size_t run = 0;
  auto part = [&](size_t start, size_t end, HighlightElement e) {
    out += highlight.Paint(paint.element, text.substr(run, start - run));
    out += highlight.Paint(e, text.substr(start, end - start));
    run = end;
  };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if ((c == '\'' || c == '"') && OpensString(text, i)) {
      size_t end = QuotedEnd(text, i);
      part(i, end, HighlightElement::kStringConstant);
      i = end;
      continue;
    }
    if (IsNull(text, i)) {
      bool laid_out = text.substr(i, 4) == "null";
      bool map_value = in_map.empty() ? i > 0 && text[i - 1] == '=' : in_map.back();
      if (laid_out || !map_value) {
        part(i, i + 4, HighlightElement::kNullValue);
        i += 4;
        continue;
      }
    }
    if (c == '[') in_map.push_back(false);
    if (c == '{') {
      char next = i + 1 < text.size() ? text[i + 1] : '}';
      in_map.push_back(next != '\'' && next != '"' && next != '}');
    }
    if ((c == ']' || c == '}') && !in_map.empty()) in_map.pop_back();
    i++;
  }
  if (run < text.size()) out += highlight.Paint(paint.element, text.substr(run));
}

}  // namespace shell
