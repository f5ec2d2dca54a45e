#include "values/cell_text.h"

#include <cstring>

#include "engine/engine_value.h"
#include "engine/vector_data.h"
#include "values/geometry_text.h"
#include "values/json_text.h"
#include "values/number_text.h"
#include "values/temporal_text.h"
#include "values/variant_text.h"
#include "values/zoned_text.h"

namespace shell {
namespace {

const char kHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::string_view bytes) {
  out += "\\x";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool NeedsQuotes(std::string_view text) {
  if (text.empty() || IsSpace(text.front()) || IsSpace(text.back())) return true;
  if (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
      (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l') {
    return true;
  }
  for (char c : text) {
    switch (c) {
      case '"':
      case '\'':
      case '(':
      case ')':
      case ',':
      case ':':
      case '=':
      case '[':
      case ']':
      case '{':
      case '}':
        return true;
      default:
        break;
    }
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

// What holds a member decides whether the engine quotes it: a LIST quotes
// its strings but leaves JSON text as it is, a STRUCT or MAP quotes both, an
// ARRAY quotes nothing (`['a,b']::VARCHAR[1]` reads `[a,b]`).
enum class Holder { kList, kArray, kStructOrMap };

bool MayQuote(const ColumnType& type, Holder holder) {
  switch (holder) {
    case Holder::kList:
      return type.traits().member_quoting && !type.IsJson();
    case Holder::kArray:
      return false;
    case Holder::kStructOrMap:
      return type.traits().member_quoting;
  }
  return false;
}

// A member of a LIST, ARRAY, STRUCT or MAP.
void AppendMemberText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row,
                      Holder holder) {
  if (CellIsNull(vector, row)) {
    out += "NULL";
    return;
  }
  if (!MayQuote(type, holder)) return AppendCellText(out, type, vector, row);
  size_t start = out.size();
  AppendCellText(out, type, vector, row);
  if (!NeedsQuotes(std::string_view(out).substr(start))) return;
  std::string text = out.substr(start);
  out.resize(start);
  AppendQuoted(out, text);
}

void AppendListText(std::string& out, const ColumnType& child, duckdb_vector items, idx_t offset,
                    idx_t length, Holder holder) {
  out += '[';
  for (idx_t i = 0; i < length; i++) {
    if (i) out += ", ";
    AppendMemberText(out, child, items, offset + i, holder);
  }
  out += ']';
}

void AppendNestedText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  switch (type.id()) {
    case DUCKDB_TYPE_LIST: {
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      return AppendListText(out, type.children()[0], duckdb_list_vector_get_child(vector),
                            entry.offset, entry.length, Holder::kList);
    }
    case DUCKDB_TYPE_ARRAY:
      return AppendListText(out, type.children()[0], duckdb_array_vector_get_child(vector),
                            row * type.array_size(), type.array_size(), Holder::kArray);
    case DUCKDB_TYPE_STRUCT:
      out += '{';
      for (idx_t i = 0; i < type.children().size(); i++) {
        if (i) out += ", ";
        AppendQuoted(out, type.names()[i]);
        out += ": ";
        AppendMemberText(out, type.children()[i], duckdb_struct_vector_get_child(vector, i), row,
                         Holder::kStructOrMap);
      }
      out += '}';
      return;
    case DUCKDB_TYPE_MAP: {
      // A MAP is stored as a list of (key, value) structs.
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      duckdb_vector pairs = duckdb_list_vector_get_child(vector);
      duckdb_vector keys = duckdb_struct_vector_get_child(pairs, 0);
      duckdb_vector values = duckdb_struct_vector_get_child(pairs, 1);
      out += '{';
      for (idx_t i = 0; i < entry.length; i++) {
        if (i) out += ", ";
        AppendMemberText(out, type.children()[0], keys, entry.offset + i, Holder::kStructOrMap);
        out += '=';
        AppendMemberText(out, type.children()[1], values, entry.offset + i, Holder::kStructOrMap);
      }
      out += '}';
      return;
    }
    case DUCKDB_TYPE_UNION: {
      // A UNION is stored as a struct whose first member is the tag; the
      // value reads as its member, unquoted.
      auto tag = LoadCell<uint8_t>(duckdb_struct_vector_get_child(vector, 0), row);
      if (tag >= type.children().size()) return;
      duckdb_vector member = duckdb_struct_vector_get_child(vector, tag + 1);
      if (CellIsNull(member, row)) {
        out += "NULL";
        return;
      }
      return AppendCellText(out, type.children()[tag], member, row);
    }
    default:
      return;
  }
}

// JSON as the engine's JSON cast writes a member of a nested value.
void AppendMemberJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// A member's text inside the engine's JSON cast, which has no session: its
// TIMESTAMP WITH TIME ZONE members and keys are in UTC.
void AppendMemberJsonText(std::string& out, const ColumnType& type, duckdb_vector vector,
                          idx_t row) {
  if (type.id() == DUCKDB_TYPE_TIMESTAMP_TZ) {
    AppendUtcTimestampText(out, LoadCell<int64_t>(vector, row));
  } else {
    AppendCellText(out, type, vector, row);
  }
}

void AppendListJson(std::string& out, const ColumnType& child, duckdb_vector items, idx_t offset,
                    idx_t length) {
  out += '[';
  for (idx_t i = 0; i < length; i++) {
    if (i) out += ',';
    AppendMemberJson(out, child, items, offset + i);
  }
  out += ']';
}

void AppendBuiltJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  switch (type.id()) {
    case DUCKDB_TYPE_LIST: {
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      return AppendListJson(out, type.children()[0], duckdb_list_vector_get_child(vector),
                            entry.offset, entry.length);
    }
    case DUCKDB_TYPE_ARRAY:
      return AppendListJson(out, type.children()[0], duckdb_array_vector_get_child(vector),
                            row * type.array_size(), type.array_size());
    case DUCKDB_TYPE_STRUCT:
      out += '{';
      for (idx_t i = 0; i < type.children().size(); i++) {
        if (i) out += ',';
        AppendJsonString(out, type.names()[i], HexDigits::kUpper);
        out += ':';
        AppendMemberJson(out, type.children()[i], duckdb_struct_vector_get_child(vector, i), row);
      }
      out += '}';
      return;
    case DUCKDB_TYPE_MAP: {
      // Keys become member names, spelled as text.
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      duckdb_vector pairs = duckdb_list_vector_get_child(vector);
      duckdb_vector keys = duckdb_struct_vector_get_child(pairs, 0);
      duckdb_vector values = duckdb_struct_vector_get_child(pairs, 1);
      std::string key;
      out += '{';
      for (idx_t i = 0; i < entry.length; i++) {
        if (i) out += ',';
        key.clear();
        if (!CellIsNull(keys, entry.offset + i)) {
          AppendMemberJsonText(key, type.children()[0], keys, entry.offset + i);
        }
        AppendJsonString(out, key, HexDigits::kUpper);
        out += ':';
        AppendMemberJson(out, type.children()[1], values, entry.offset + i);
      }
      out += '}';
      return;
    }
    case DUCKDB_TYPE_UNION: {
      auto tag = LoadCell<uint8_t>(duckdb_struct_vector_get_child(vector, 0), row);
      if (tag >= type.children().size()) {
        out += "null";
        return;
      }
      out += '{';
      AppendJsonString(out, type.names()[tag], HexDigits::kUpper);
      out += ':';
      AppendMemberJson(out, type.children()[tag], duckdb_struct_vector_get_child(vector, tag + 1),
                       row);
      out += '}';
      return;
    }
    case DUCKDB_TYPE_VARIANT:
      return AppendVariantJson(out, vector, row);
    default:
      // JSON-typed text inside a nested value: parsed and written again.
      return AppendCompactJson(out, StringCell(vector, row));
  }
}

// A value's text as a JSON string. `spell` appends the text to `out`; most
// such text (dates, times, numbers as text) needs no escaping, so it is
// spelled in place and escaped through a copy only when it must be.
template <typename Spell>
void AppendSpelledJsonString(std::string& out, HexDigits digits, Spell spell) {
  size_t start = out.size();
  out += '"';
  spell();
  bool plain = true;
  for (size_t i = start + 1; i < out.size() && plain; i++) {
    auto c = static_cast<unsigned char>(out[i]);
    plain = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
  if (plain) {
    out += '"';
    return;
  }
  std::string text = out.substr(start + 1);
  out.resize(start);
  AppendJsonString(out, text, digits);
}

void AppendJsonOfKind(std::string& out, JsonKind kind, const ColumnType& type, duckdb_vector vector,
                      idx_t row) {
  switch (kind) {
    case JsonKind::kLiteral:
      out += LoadCell<bool>(vector, row) ? "true" : "false";
      return;
    case JsonKind::kNumber:
      if (type.id() == DUCKDB_TYPE_DECIMAL) {
        return AppendDecimalMemberJson(out, LoadInteger(type.storage(), vector, row), type.width(),
                                       type.scale());
      }
      return AppendCellText(out, type, vector, row);
    case JsonKind::kFloat:
      return AppendDoubleJson(out, type.id() == DUCKDB_TYPE_FLOAT
                                       ? static_cast<double>(LoadCell<float>(vector, row))
                                       : LoadCell<double>(vector, row));
    case JsonKind::kBuilt:
      return AppendBuiltJson(out, type, vector, row);
    case JsonKind::kString:
      if (type.id() == DUCKDB_TYPE_VARCHAR) return AppendJsonString(out, StringCell(vector, row));
      return AppendSpelledJsonString(out, HexDigits::kLower,
                                     [&] { AppendCellText(out, type, vector, row); });
  }
}

// A member's JSON is the engine's JSON cast, which writes escapes with
// upper-case hex digits.
void AppendMemberJsonOfKind(std::string& out, JsonKind kind, const ColumnType& type,
                            duckdb_vector vector, idx_t row) {
  if (kind != JsonKind::kString) return AppendJsonOfKind(out, kind, type, vector, row);
  AppendSpelledJsonString(out, HexDigits::kUpper,
                          [&] { AppendMemberJsonText(out, type, vector, row); });
}

void AppendMemberJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  if (CellIsNull(vector, row)) {
    out += "null";
    return;
  }
  AppendMemberJsonOfKind(out, type.traits().member_json, type, vector, row);
}

// The value's text when the engine is the only one that can spell it.
void AppendByEngine(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  AppendEngineText(out, CellValue(type, vector, row));
}

}  // namespace

void AppendBits(std::string& out, std::string_view data) {
  // A first byte counts the padding bits at the front of the second byte;
  // then the bits, most significant first.
  if (data.empty()) return;
  auto padding = static_cast<unsigned char>(data[0]);
  for (size_t i = 1; i < data.size(); i++) {
    auto byte = static_cast<unsigned char>(data[i]);
    for (int bit = 7; bit >= 0; bit--) {
      if (i == 1 && 7 - bit < padding) continue;
      out += (byte >> bit) & 1 ? '1' : '0';
    }
  }
}

void AppendNestedString(std::string& out, std::string_view text) {
  if (NeedsQuotes(text)) {
    AppendQuoted(out, text);
  } else {
    out += text;
  }
}

void AppendCellText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  switch (type.id()) {
    case DUCKDB_TYPE_BOOLEAN:
      out += LoadCell<bool>(vector, row) ? "true" : "false";
      return;
    case DUCKDB_TYPE_TINYINT:
      return AppendInteger(out, LoadCell<int8_t>(vector, row));
    case DUCKDB_TYPE_SMALLINT:
      return AppendInteger(out, LoadCell<int16_t>(vector, row));
    case DUCKDB_TYPE_INTEGER:
      return AppendInteger(out, LoadCell<int32_t>(vector, row));
    case DUCKDB_TYPE_BIGINT:
      return AppendInteger(out, LoadCell<int64_t>(vector, row));
    case DUCKDB_TYPE_UTINYINT:
      return AppendInteger(out, LoadCell<uint8_t>(vector, row));
    case DUCKDB_TYPE_USMALLINT:
      return AppendInteger(out, LoadCell<uint16_t>(vector, row));
    case DUCKDB_TYPE_UINTEGER:
      return AppendInteger(out, LoadCell<uint32_t>(vector, row));
    case DUCKDB_TYPE_UBIGINT:
      return AppendInteger(out, LoadCell<uint64_t>(vector, row));
    case DUCKDB_TYPE_HUGEINT:
      return AppendInt128(out, ToInt128(LoadCell<duckdb_hugeint>(vector, row)));
    case DUCKDB_TYPE_UHUGEINT:
      return AppendUInt128(out, ToUInt128(LoadCell<duckdb_uhugeint>(vector, row)));
    case DUCKDB_TYPE_DECIMAL:
      return AppendDecimal(out, LoadInteger(type.storage(), vector, row), type.width(),
                           type.scale());
    case DUCKDB_TYPE_DOUBLE:
      return AppendDoubleText(out, LoadCell<double>(vector, row));
    case DUCKDB_TYPE_DATE:
      if (AppendDateText(out, LoadCell<int32_t>(vector, row))) return;
      return AppendByEngine(out, type, vector, row);
    case DUCKDB_TYPE_TIMESTAMP:
      if (AppendTimestampText(out, LoadCell<int64_t>(vector, row))) return;
      return AppendByEngine(out, type, vector, row);
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return AppendZonedTimestampText(out, LoadCell<int64_t>(vector, row));
    case DUCKDB_TYPE_ENUM: {
      auto index = static_cast<size_t>(LoadInteger(type.storage(), vector, row));
      if (index < type.dictionary().size()) out += type.dictionary()[index];
      return;
    }
    case DUCKDB_TYPE_BIT:
      return AppendBits(out, StringCell(vector, row));
    case DUCKDB_TYPE_VARCHAR:
      out += StringCell(vector, row);
      return;
    case DUCKDB_TYPE_GEOMETRY: {
      std::string_view wkb = StringCell(vector, row);
      if (!AppendGeometryText(out, wkb)) AppendHex(out, wkb);
      return;
    }
    case DUCKDB_TYPE_VARIANT:
      return AppendVariantText(out, vector, row);
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY:
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_MAP:
    case DUCKDB_TYPE_UNION:
      return AppendNestedText(out, type, vector, row);
    default:
      return AppendByEngine(out, type, vector, row);
  }
}

void AppendCellJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  if (CellIsNull(vector, row)) {
    out += "null";
    return;
  }
  // A JSON column is its text as it is, and a list of JSON its items as
  // written, ", " between them as in the list's text (where a missing item
  // is `NULL`, not JSON: it is `null` here).
  if (type.IsJson()) {
    out += StringCell(vector, row);
    return;
  }
  if (type.id() == DUCKDB_TYPE_LIST && type.children()[0].IsJson()) {
    auto entry = LoadCell<duckdb_list_entry>(vector, row);
    duckdb_vector items = duckdb_list_vector_get_child(vector);
    out += '[';
    for (idx_t i = 0; i < entry.length; i++) {
      if (i) out += ", ";
      if (CellIsNull(items, entry.offset + i)) {
        out += "null";
      } else {
        out += StringCell(items, entry.offset + i);
      }
    }
    out += ']';
    return;
  }
  AppendJsonOfKind(out, type.traits().json, type, vector, row);
}

// The program links only the engine and its own code, so it writes JSON strings
// itself; unlike the service it leaves < > & as they are, as DuckDB does.
void AppendJsonString(std::string& out, std::string_view text, HexDigits digits) {
  const char* hex = digits == HexDigits::kUpper ? kUpperHex : kHex;
  out += '"';
  const char* data = text.data();
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII other than the quote and the backslash, the bulk of
    // any text, is copied a run at a time.
    size_t run = i;
    while (run < text.size()) {
      auto c = static_cast<unsigned char>(data[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      run++;
    }
    if (run > i) {
      out.append(data + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      // Copy a well-formed UTF-8 sequence, or write U+FFFD for a bad byte.
      size_t need = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
      bool good = need > 0;
      for (size_t k = 1; good && k <= need; k++) {
        if (i + k >= text.size() || (static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) {
          good = false;
        }
      }
      if (good && need >= 2) {
        auto c1 = static_cast<unsigned char>(data[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90)) {
          good = false;
        }
      }
      if (good) {
        out.append(data + i, need + 1);
        i += need + 1;
      } else {
        out += "\\ufffd";
        i++;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(escape, sizeof escape);
      }
    }
    i++;
  }
  out += '"';
}

}  // namespace shell
