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
    case DUCKDB_TYPE_VARIANT:
      return true;
    default:
      return type.IsJson();
  }
}

bool IsNull(std::string_view text, size_t at) {
  static constexpr std::string_view kNull = "null";
  // Something must follow: a bare "null" is a value, not a member.
  if (at + kNull.size() >= text.size()) return false;
  for (size_t k = 0; k < kNull.size(); k++) {
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != kNull[k]) return false;
  }
  return true;
}

// The end of the string quoted at `at` (a backslash escapes the next
// byte), or npos when it does not close.
size_t QuotedEnd(std::string_view text, size_t at) {
  for (size_t k = at + 1; k < text.size(); k++) {
    if (text[k] == '\\') {
      k++;
    } else if (text[k] == text[at]) {
      return k + 1;
    }
  }
  return std::string_view::npos;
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
  // The text between two painted parts is painted even when empty, as
  // DuckDB does. Inside a map ("{k=v}") NULLs are not told apart.
  std::vector<bool> in_map;
  size_t run = 0;
  auto part = [&](size_t start, size_t end, HighlightElement e) {
    out += highlight.Paint(paint.element, text.substr(run, start - run));
    out += highlight.Paint(e, text.substr(start, end - start));
    run = end;
  };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t end = QuotedEnd(text, i);
      if (end == std::string_view::npos) break;
      part(i, end, HighlightElement::kStringConstant);
      i = end;
      continue;
    }
    if (!in_map.empty() && !in_map.back() && IsNull(text, i)) {
      part(i, i + 4, HighlightElement::kNullValue);
      i += 4;
      continue;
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
