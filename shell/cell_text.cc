/*
 * Turns one cell of a DuckDB vector into plain text or JSON, appending to the caller's string.
 * AppendCellText spells simple types itself and hands those listed in SpelledByEngine to the
 * current EngineText. AppendCellJson walks nested types recursively and falls back on
 * AppendCellText for the leaves, quoting whatever does not read as a number. Only the JSON path
 * checks for nulls, so a caller of AppendCellText or StringCell must first ask CellIsNull.
 */
#include "cell_text.h"

#include <charconv>
#include <cstring>

#include "engine_text.h"
#include "vector_data.h"

namespace shell {
namespace {

template <typename T>
void AppendInteger(std::string& out, T value) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room and its error code goes unchecked.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendInt128(std::string& out, Int128 value) {
  // A 128-bit value has at most 39 digits plus a sign. Digits are written backwards from the end
  // of the buffer, lowest first.
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  bool negative = value < 0;
  // Work on the magnitude as unsigned so the minimum value has no overflow.
  UInt128 magnitude = negative ? UInt128{0} - static_cast<UInt128>(value) : value;
  // The body runs before the test so that zero still yields one digit.
  do {
    *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  out.append(p, end);
}

void AppendUInt128(std::string& out, UInt128 value) {
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, end);
}

// A DECIMAL is an integer scaled by 10^scale.
void AppendDecimal(std::string& out, Int128 value, uint8_t scale) {
  if (scale == 0) {
    AppendInt128(out, value);
    return;
  }
  std::string digits;
  bool negative = value < 0;
  AppendUInt128(digits, negative ? UInt128{0} - static_cast<UInt128>(value) : value);
  // Pads with zeros until at least one digit stands before the point. For -5 at scale 2, "5"
  // becomes "005" and the result is "-0.05".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (negative) out += '-';
  out.append(digits, 0, digits.size() - scale);
  out += '.';
  out.append(digits, digits.size() - scale, scale);
}

// BIT values: a first byte counting the padding bits at the front of the
// second byte, then the bits, most significant first.
void AppendBits(std::string& out, std::string_view data) {
  if (data.empty()) return;
  auto padding = static_cast<unsigned char>(data[0]);
  for (size_t i = 1; i < data.size(); i++) {
    auto byte = static_cast<unsigned char>(data[i]);
    for (int bit = 7; bit >= 0; bit--) {
      // Skips the padding, which sits in the high bits of the first data byte only. With a count
      // of 3 and a byte of 0xE5 (11100101), the output is "00101".
      if (i == 1 && 7 - bit < padding) continue;
      out += (byte >> bit) & 1 ? '1' : '0';
    }
  }
}

const char kHex[] = "0123456789abcdef";

// nan and inf have no JSON number form; they stay text.
bool ReadsAsNumber(std::string_view text) {
  // Looks only at the first character after an optional minus, which is enough to tell "-1.5" from
  // "-inf"; it does not validate the rest.
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

}  // namespace

// A type that is neither listed here nor handled in AppendCellText's switch is read there as a
// 16-byte string cell, so a new type with another layout must be added to one of the two.
bool SpelledByEngine(duckdb_type id) {
  switch (id) {
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_DATE:
    case DUCKDB_TYPE_TIME:
    case DUCKDB_TYPE_TIME_NS:
    case DUCKDB_TYPE_TIME_TZ:
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
    case DUCKDB_TYPE_TIMESTAMP_S:
    case DUCKDB_TYPE_TIMESTAMP_MS:
    case DUCKDB_TYPE_TIMESTAMP_NS:
    case DUCKDB_TYPE_INTERVAL:
    case DUCKDB_TYPE_UUID:
    case DUCKDB_TYPE_BLOB:
    case DUCKDB_TYPE_BIGNUM:
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY:
    case DUCKDB_TYPE_MAP:
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_UNION:
      return true;
    default:
      return false;
  }
}

bool CellIsNull(duckdb_vector vector, idx_t row) {
  // A null validity pointer means that no row is null. Otherwise each row has one bit, set when
  // valid: row 70 is bit 6 of word 1.
  const uint64_t* validity = duckdb_vector_get_validity(vector);
  return validity && !((validity[row / 64] >> (row % 64)) & 1);
}

// The view points into the vector or at the string data it refers to, so it must not outlive them.
std::string_view StringCell(duckdb_vector vector, idx_t row) {
  // A string is 16 bytes: a 4-byte length, then either up to 12 bytes
  // inline or a 4-byte prefix and a pointer to the whole string.
  const char* cell = static_cast<const char*>(duckdb_vector_get_data(vector)) + row * 16;
  uint32_t length;
  std::memcpy(&length, cell, sizeof length);
  if (length <= 12) return {cell + 4, length};
  const char* data;
  std::memcpy(&data, cell + 8, sizeof data);
  return {data, length};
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
      return AppendDecimal(out, LoadInteger(type.storage(), vector, row), type.scale());
    case DUCKDB_TYPE_ENUM: {
      // Enum cells store an index into the dictionary, in the integer type given by storage(). An
      // index past its end appends nothing.
      auto index = static_cast<size_t>(LoadInteger(type.storage(), vector, row));
      if (index < type.dictionary().size()) out += type.dictionary()[index];
      return;
    }
    case DUCKDB_TYPE_BIT:
      return AppendBits(out, StringCell(vector, row));
    case DUCKDB_TYPE_VARCHAR:
      out += StringCell(vector, row);
      return;
    default:
      break;
  }
  if (SpelledByEngine(type.id())) {
    // With no current engine the cell adds nothing, and the caller is not told.
    if (EngineText* engine = EngineText::Current()) engine->SpellCell(type, vector, row, &out);
    return;
  }
  // Any other type keeps its bytes as a string: shown as hex, never raw, so
  // the output stays valid text.
  std::string_view bytes = StringCell(vector, row);
  out += "\\x";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Copy a well-formed UTF-8 sequence, or write U+FFFD for a bad byte.
      size_t need = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
      bool good = need > 0;
      for (size_t k = 1; good && k <= need; k++) {
        // The bounds test comes first, so a sequence cut off by the end of the text counts as bad
        // instead of being read past.
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          good = false;
        }
      }
      // Continuation bits alone do not make a sequence valid. The second byte also rules out
      // overlong forms (after E0 and F0), surrogates (after ED) and code points above U+10FFFF
      // (after F4).
      if (good && need >= 2) {
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90)) {
          good = false;
        }
      }
      if (good) {
        out.append(text.data() + i, need + 1);
        i += need + 1;
      } else {
        out += "\\ufffd";
        // Advances by one byte only, so what follows is examined afresh: C3 41 gives the
        // replacement escape and then "A".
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
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
  out += '"';
}

void AppendCellJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row) {
  // Testing here covers nested values as well, since each element, field and member comes back
  // through this function.
  if (CellIsNull(vector, row)) {
    out += "null";
    return;
  }
  switch (type.id()) {
    case DUCKDB_TYPE_BOOLEAN:
      out += LoadCell<bool>(vector, row) ? "true" : "false";
      return;
    case DUCKDB_TYPE_LIST: {
      // All rows' elements share one child vector, and the entry says which stretch belongs to
      // this row: offset 5 and length 2 mean child rows 5 and 6.
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      duckdb_vector child = duckdb_list_vector_get_child(vector);
      out += '[';
      for (idx_t i = 0; i < entry.length; i++) {
        if (i) out += ',';
        AppendCellJson(out, type.children()[0], child, entry.offset + i);
      }
      out += ']';
      return;
    }
    case DUCKDB_TYPE_ARRAY: {
      duckdb_vector child = duckdb_array_vector_get_child(vector);
      out += '[';
      for (idx_t i = 0; i < type.array_size(); i++) {
        if (i) out += ',';
        // Arrays have a fixed size and so no offsets: with size 3, row 2 holds child rows 6 to 8.
        AppendCellJson(out, type.children()[0], child, row * type.array_size() + i);
      }
      out += ']';
      return;
    }
    case DUCKDB_TYPE_STRUCT:
      out += '{';
      for (idx_t i = 0; i < type.children().size(); i++) {
        if (i) out += ',';
        AppendJsonString(out, type.names()[i]);
        out += ':';
        // A struct's fields are separate vectors parallel to it, so the row number carries over
        // unchanged.
        AppendCellJson(out, type.children()[i], duckdb_struct_vector_get_child(vector, i), row);
      }
      out += '}';
      return;
    case DUCKDB_TYPE_MAP: {
      // Keys become member names, spelled as text.
      auto entry = LoadCell<duckdb_list_entry>(vector, row);
      // A map is stored as a list of two-field structs, key first, so one offset addresses both a
      // key and its value.
      duckdb_vector pairs = duckdb_list_vector_get_child(vector);
      duckdb_vector keys = duckdb_struct_vector_get_child(pairs, 0);
      duckdb_vector values = duckdb_struct_vector_get_child(pairs, 1);
      std::string key;
      out += '{';
      for (idx_t i = 0; i < entry.length; i++) {
        if (i) out += ',';
        key.clear();
        // AppendCellText must not see a null, so a null key becomes an empty member name.
        if (!CellIsNull(keys, entry.offset + i)) {
          AppendCellText(key, type.children()[0], keys, entry.offset + i);
        }
        AppendJsonString(out, key);
        out += ':';
        AppendCellJson(out, type.children()[1], values, entry.offset + i);
      }
      out += '}';
      return;
    }
    case DUCKDB_TYPE_UNION: {
      // Child 0 holds the tags and the members follow it, hence the tag + 1 below. The tag is
      // checked before it indexes the member types.
      auto tag = LoadCell<uint8_t>(duckdb_struct_vector_get_child(vector, 0), row);
      if (tag >= type.children().size()) {
        out += "null";
        return;
      }
      AppendCellJson(out, type.children()[tag], duckdb_struct_vector_get_child(vector, tag + 1),
                     row);
      return;
    }
    default:
      break;
  }
  // Marks where this cell begins, because out may already hold earlier output. A number is written
  // in place, and if it turns out to be nan or inf it is taken back and appended again as a quoted
  // string.
  size_t start = out.size();
  if (type.IsNumber()) {
    AppendCellText(out, type, vector, row);
    if (ReadsAsNumber(std::string_view(out).substr(start))) return;
    std::string text = out.substr(start);
    out.resize(start);
    AppendJsonString(out, text);
    return;
  }
  std::string text;
  AppendCellText(text, type, vector, row);
  AppendJsonString(out, text);
}

// For values already spelled as text: "12" of a numeric type stays bare, while "nan", or "12" of a
// non-numeric type, is quoted.
void AppendScalarJson(std::string& out, const ColumnType& type, std::string_view text) {
  if (type.IsNumber() && ReadsAsNumber(text)) {
    out += text;
    return;
  }
  AppendJsonString(out, text);
}

}  // namespace shell
