/*
 * Writes one row of a VARIANT vector as text or as JSON by walking a tree stored flat in lists. A
 * row object gathers the child vectors and the row's slice of each, and the walk starts at value
 * 0. For each value, its index is resolved to a type and a cursor into the row's bytes; objects
 * and arrays read a count and a first child entry there and recurse, while scalars are decoded in
 * one shared place. JSON output treats nulls, floating point, decimals and quoting itself. Indexes
 * stored in a row are relative to that row's slices and are checked against their lengths before
 * use.
 */
#include "values/variant_text.h"

#include <cstring>
#include <string_view>

#include "engine/engine_value.h"
#include "engine/vector_data.h"
#include "values/cell_text.h"
#include "values/geometry_text.h"
#include "values/number_text.h"
#include "values/temporal_text.h"
#include "values/zoned_text.h"

namespace shell {
namespace {

// A VARIANT vector is a struct of four members, per row:
//   keys      VARCHAR[]                          object member names
//   children  STRUCT(keys_index, values_index)[] members of objects and arrays
//   values    STRUCT(type_id, byte_offset)[]     every value; the first is the root
//   data      BLOB                               the values' bytes
// An object or array's bytes are two unsigned LEB128 numbers, its member
// count and the index of its first entry in `children`. Strings, blobs and
// the like are a LEB128 length and the bytes; fixed-size scalars are stored
// as in a vector.
enum VariantType : uint8_t {
  // These numbers are compared directly with the type ids stored in the vector, so they must not
  // be renumbered.
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt8 = 3,
  kInt16 = 4,
  kInt32 = 5,
  kInt64 = 6,
  kInt128 = 7,
  kUInt8 = 8,
  kUInt16 = 9,
  kUInt32 = 10,
  kUInt64 = 11,
  kUInt128 = 12,
  kFloat = 13,
  kDouble = 14,
  kDecimal = 15,
  kVarchar = 16,
  kBlob = 17,
  kUuid = 18,
  kDate = 19,
  kTime = 20,
  kTimeNs = 21,
  kTimestampS = 22,
  kTimestampMs = 23,
  kTimestamp = 24,
  kTimestampNs = 25,
  kTimeTz = 26,
  kTimestampTz = 27,
  kInterval = 28,
  kObject = 29,
  kArray = 30,
  kBignum = 31,
  kBit = 32,
  kGeometry = 33,
};

// Trees deeper than this are cut off rather than followed.
constexpr int kMaxDepth = 512;

// Borrows what it reads: vector handles, list entries and a view of the row's bytes. It must not
// outlive the vector it was built from.
class VariantRow {
 public:
  VariantRow(duckdb_vector vector, idx_t row) {
    duckdb_vector keys = duckdb_struct_vector_get_child(vector, 0);
    duckdb_vector children = duckdb_struct_vector_get_child(vector, 1);
    duckdb_vector values = duckdb_struct_vector_get_child(vector, 2);
    // A list entry is the offset and length of this row's slice in a child vector that holds the
    // items of all rows. Adding the offset to a row-relative index gives the position to load.
    keys_entry_ = LoadCell<duckdb_list_entry>(keys, row);
    keys_ = duckdb_list_vector_get_child(keys);
    children_entry_ = LoadCell<duckdb_list_entry>(children, row);
    duckdb_vector child_items = duckdb_list_vector_get_child(children);
    child_keys_ = duckdb_struct_vector_get_child(child_items, 0);
    child_values_ = duckdb_struct_vector_get_child(child_items, 1);
    values_entry_ = LoadCell<duckdb_list_entry>(values, row);
    duckdb_vector value_items = duckdb_list_vector_get_child(values);
    value_types_ = duckdb_struct_vector_get_child(value_items, 0);
    value_offsets_ = duckdb_struct_vector_get_child(value_items, 1);
    data_ = StringCell(duckdb_struct_vector_get_child(vector, 3), row);
  }

  // With no values there is no root to start from; the callers then write a null themselves.
  bool empty() const { return values_entry_.length == 0; }

  // `quote`: the value is a member whose text the engine puts in '…' when
  // it needs them, as in a LIST or STRUCT.
  void Text(std::string& out, idx_t index, int depth, bool quote = false) {
    Cursor c;
    uint8_t type;
    // A value that cannot be located, or lies below the depth limit, adds nothing here. The root
    // has depth 0, so depth 512 is still written and 513 is not.
    if (!Locate(index, &type, &c) || depth > kMaxDepth) return;
    switch (type) {
      case kObject:
      case kArray: {
        // The count comes first in the bytes, then the first child entry; the two reads must keep
        // this order because each moves the cursor.
        uint64_t count = c.Varint();
        uint64_t first = c.Varint();
        // An object's members are quoted by their own type; an array's only
        // when all of them have one type (a NULL among them is another).
        bool quote_members = type == kObject || SameTypes(first, count);
        out += type == kObject ? '{' : '[';
        // The count is taken from the stored bytes, so the loop also ends when a read failed or
        // when Child runs past the row's entries.
        for (uint64_t i = 0; i < count && c.ok; i++) {
          if (i) out += ", ";
          idx_t key_index, value_index;
          if (!Child(first + i, &key_index, &value_index)) break;
          if (type == kObject) {
            out += '\'';
            // Member names are put in single quotes whatever they hold, with a backslash before a
            // quote or backslash: `it's` becomes `'it\'s'`.
            for (char ch : Key(key_index)) {
              if (ch == '\'' || ch == '\\') out += '\\';
              out += ch;
            }
            out += "': ";
          }
          Text(out, value_index, depth + 1, quote_members);
        }
        out += type == kObject ? '}' : ']';
        return;
      }
      default:
        if (!quote || !MayNeedQuotes(type)) return ScalarText(out, type, c);
        // Whether quotes are needed depends on the complete text, so it is built apart first;
        // other scalars go straight to `out`.
        std::string text;
        ScalarText(text, type, c);
        return AppendNestedString(out, text);
    }
  }

  // Follows the same walk as Text, but names and non-numeric scalars become JSON strings and no
  // spaces are written between members.
  void Json(std::string& out, idx_t index, int depth) {
    Cursor c;
    uint8_t type;
    if (!Locate(index, &type, &c) || depth > kMaxDepth) {
      // A value has to stand here, since a comma or a member name and colon may already be
      // written.
      out += "null";
      return;
    }
    switch (type) {
      case kNull:
        out += "null";
        return;
      case kObject:
      case kArray: {
        uint64_t count = c.Varint();
        uint64_t first = c.Varint();
        out += type == kObject ? '{' : '[';
        for (uint64_t i = 0; i < count && c.ok; i++) {
          if (i) out += ',';
          idx_t key_index, value_index;
          if (!Child(first + i, &key_index, &value_index)) break;
          if (type == kObject) {
            AppendJsonString(out, Key(key_index), HexDigits::kUpper);
            out += ':';
          }
          Json(out, value_index, depth + 1);
        }
        out += type == kObject ? '}' : ']';
        return;
      }
      case kFloat:
        // The float is widened to double first, so its digits are those of the double: 0.1 as a
        // FLOAT gives `0.10000000149011612`.
        return AppendDoubleJson(out, c.Fixed<float>());
      case kDouble:
        return AppendDoubleJson(out, c.Fixed<double>());
      case kTrue:
      case kFalse:
      case kInt8:
      case kInt16:
      case kInt32:
      case kInt64:
      case kInt128:
      case kUInt8:
      case kUInt16:
      case kUInt32:
      case kUInt64:
      case kUInt128:
      case kBignum:
        // These go in bare, spelled as in Text, without quotes even for integers wider than 64
        // bits.
        return ScalarText(out, type, c);
      case kDecimal: {
        // The width is not needed, because the JSON form keeps a digit before the point for any
        // width. Trailing zeros stay too: 150 with scale 2 is `1.50`.
        uint8_t scale = 0;
        Int128 value = DecimalValue(c, &scale);
        return AppendDecimalJson(out, value, scale);
      }
      default: {
        // Built apart so that the whole text can be escaped as one JSON string.
        std::string text;
        ScalarText(text, type, c);
        return AppendJsonString(out, text, HexDigits::kUpper);
      }
    }
  }

 private:
  // A reading position in the row's bytes. `end` is the end of the whole blob, not of the current
  // value. A read that finds too few bytes clears `ok`, which is not set again, and returns zero
  // or an empty view.
  struct Cursor {
    const char* p = nullptr;
    const char* end = nullptr;
    bool ok = true;

    // Each byte carries seven bits, lowest group first, and its high bit says that another
    // follows: 0xAC 0x02 is 44 + (2 << 7) = 300. It fails when the bytes run out or the tenth byte
    // still asks for more.
    uint64_t Varint() {
      uint64_t value = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end) break;
        auto byte = static_cast<uint8_t>(*p++);
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
      }
      ok = false;
      return 0;
    }
    template <typename T>
    T Fixed() {
      T value{};
      if (end - p < static_cast<ptrdiff_t>(sizeof(T))) {
        ok = false;
        return value;
      }
      // Values lie at arbitrary offsets in the blob, so they are copied out rather than read
      // through a pointer that may be misaligned.
      std::memcpy(&value, p, sizeof(T));
      p += sizeof(T);
      return value;
    }
    std::string_view Bytes() {
      uint64_t length = Varint();
      // The length is compared with the bytes left instead of being added to `p`, which a huge
      // length could carry past the buffer. The view returned points into the blob.
      if (!ok || static_cast<uint64_t>(end - p) < length) {
        ok = false;
        return {};
      }
      std::string_view s(p, length);
      p += length;
      return s;
    }
  };

  // Turns a row-relative value index into its type and a cursor at its bytes. The caller must not
  // use the cursor when this returns false.
  bool Locate(idx_t index, uint8_t* type, Cursor* c) const {
    if (index >= values_entry_.length) return false;
    *type = LoadCell<uint8_t>(value_types_, values_entry_.offset + index);
    auto offset = LoadCell<uint32_t>(value_offsets_, values_entry_.offset + index);
    // An offset equal to the size is accepted: a null or boolean reads no bytes, so it may sit at
    // the very end of the blob.
    if (offset > data_.size()) return false;
    c->p = data_.data() + offset;
    c->end = data_.data() + data_.size();
    return true;
  }

  // Whether the `count` members from entry `first` on share one type.
  bool SameTypes(uint64_t first, uint64_t count) const {
    // Compares type ids, not values. An array of a string and a NULL has ids 16 and 0, so the
    // result is false and the string stays unquoted. An empty array gives true, with no member to
    // apply it to.
    uint8_t common = 0;
    for (uint64_t i = 0; i < count; i++) {
      idx_t key_index, value_index;
      Cursor c;
      uint8_t type;
      if (!Child(first + i, &key_index, &value_index) || !Locate(value_index, &type, &c)) {
        return false;
      }
      if (i == 0) common = type;
      if (type != common) return false;
    }
    return true;
  }

  // Types whose text may hold a character that calls for quotes.
  static bool MayNeedQuotes(uint8_t type) {
    switch (type) {
      case kVarchar:
      case kBlob:
      case kDate:
      case kTime:
      case kTimeNs:
      case kTimestampS:
      case kTimestampMs:
      case kTimestamp:
      case kTimestampNs:
      case kTimeTz:
      case kTimestampTz:
      case kInterval:
      case kGeometry:
        return true;
      default:
        return false;
    }
  }

  // Resolves one entry of the row's `children` slice to a name index and a value index. Arrays
  // ignore the name index.
  bool Child(uint64_t index, idx_t* key_index, idx_t* value_index) const {
    if (index >= children_entry_.length) return false;
    *key_index = LoadCell<uint32_t>(child_keys_, children_entry_.offset + index);
    *value_index = LoadCell<uint32_t>(child_values_, children_entry_.offset + index);
    return true;
  }

  std::string_view Key(idx_t index) const {
    // An index past the row's names gives an empty name.
    if (index >= keys_entry_.length) return {};
    return StringCell(keys_, keys_entry_.offset + index);
  }

  // A DECIMAL's bytes: width and scale, then the integer in the size the
  // width needs.
  static Int128 DecimalValue(Cursor& c, uint8_t* scale, uint8_t* width = nullptr) {
    // Width and scale must be read before the integer, since the width decides how many bytes
    // follow. Up to 4 digits fit 16 bits, 9 fit 32 and 18 fit 64. For 12.50 as DECIMAL(10,2) the
    // bytes are 10, 2 and then 1250 in eight bytes.
    auto w = static_cast<uint8_t>(c.Varint());
    *scale = static_cast<uint8_t>(c.Varint());
    if (width) *width = w;
    return w <= 4    ? c.Fixed<int16_t>()
           : w <= 9  ? c.Fixed<int32_t>()
           : w <= 18 ? c.Fixed<int64_t>()
                     : ToInt128(c.Fixed<duckdb_hugeint>());
  }

  // Writes a scalar's unquoted text for both walks; the callers add quotes or escapes. Types with
  // a spelling of their own in this program are written directly, and the others are made into an
  // engine value whose text the engine supplies.
  static void ScalarText(std::string& out, uint8_t type, Cursor& c) {
    switch (type) {
      case kNull:
        out += "NULL";
        return;
      case kTrue:
        out += "true";
        return;
      case kFalse:
        out += "false";
        return;
      case kInt8:
        return AppendInteger(out, c.Fixed<int8_t>());
      case kInt16:
        return AppendInteger(out, c.Fixed<int16_t>());
      case kInt32:
        return AppendInteger(out, c.Fixed<int32_t>());
      case kInt64:
        return AppendInteger(out, c.Fixed<int64_t>());
      case kInt128:
        return AppendInt128(out, ToInt128(c.Fixed<duckdb_hugeint>()));
      case kUInt8:
        return AppendInteger(out, c.Fixed<uint8_t>());
      case kUInt16:
        return AppendInteger(out, c.Fixed<uint16_t>());
      case kUInt32:
        return AppendInteger(out, c.Fixed<uint32_t>());
      case kUInt64:
        return AppendInteger(out, c.Fixed<uint64_t>());
      case kUInt128:
        return AppendUInt128(out, ToUInt128(c.Fixed<duckdb_uhugeint>()));
      case kFloat:
        // Going through AppendDoubleText would widen the value and bring out digits that a FLOAT's
        // text does not show.
        return AppendEngineText(out, duckdb_create_float(c.Fixed<float>()));
      case kDouble:
        return AppendDoubleText(out, c.Fixed<double>());
      case kDecimal: {
        uint8_t scale = 0;
        uint8_t width = 0;
        Int128 value = DecimalValue(c, &scale, &width);
        return AppendDecimal(out, value, width, scale);
      }
      case kVarchar:
        out += c.Bytes();
        return;
      case kBlob: {
        std::string_view bytes = c.Bytes();
        return AppendEngineText(
            out, duckdb_create_blob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      }
      case kUuid: {
        // Stored with the top bit flipped so that signed order sorts UUIDs.
        auto h = c.Fixed<duckdb_hugeint>();
        // Flipping the top bit again restores the UUID: a stored upper half of 0 becomes
        // 0x8000000000000000. The lower half is stored unchanged.
        duckdb_uhugeint u{h.lower, static_cast<uint64_t>(h.upper) ^ (uint64_t{1} << 63)};
        return AppendEngineText(out, duckdb_create_uuid(u));
      }
      case kDate: {
        // Kept in a local because the read moves the cursor, and the engine fallback below needs
        // the same value.
        auto days = c.Fixed<int32_t>();
        if (AppendDateText(out, days)) return;
        return AppendEngineText(out, duckdb_create_date(duckdb_date{days}));
      }
      case kTime:
        return AppendEngineText(out, duckdb_create_time(duckdb_time{c.Fixed<int64_t>()}));
      case kTimeNs:
        return AppendEngineText(out, duckdb_create_time_ns(duckdb_time_ns{c.Fixed<int64_t>()}));
      case kTimestampS:
        return AppendEngineText(out,
                                duckdb_create_timestamp_s(duckdb_timestamp_s{c.Fixed<int64_t>()}));
      case kTimestampMs:
        return AppendEngineText(
            out, duckdb_create_timestamp_ms(duckdb_timestamp_ms{c.Fixed<int64_t>()}));
      case kTimestamp: {
        auto micros = c.Fixed<int64_t>();
        if (AppendTimestampText(out, micros)) return;
        return AppendEngineText(out, duckdb_create_timestamp(duckdb_timestamp{micros}));
      }
      case kTimestampNs:
        return AppendEngineText(
            out, duckdb_create_timestamp_ns(duckdb_timestamp_ns{c.Fixed<int64_t>()}));
      case kTimeTz:
        return AppendEngineText(out,
                                duckdb_create_time_tz_value(duckdb_time_tz{c.Fixed<uint64_t>()}));
      case kTimestampTz:
        // Written in UTC with `+00`; the session's time zone is not consulted here.
        return AppendUtcTimestampText(out, c.Fixed<int64_t>());
      case kInterval:
        return AppendEngineText(out, duckdb_create_interval(c.Fixed<duckdb_interval>()));
      case kBignum:
        return AppendEngineText(out, BignumValue(c.Bytes()));
      case kBit:
        return AppendBits(out, c.Bytes());
      case kGeometry: {
        std::string_view wkb = c.Bytes();
        AppendGeometryText(out, wkb);
        return;
      }
      default:
        // A type id outside the enum adds no text.
        return;
    }
  }

  duckdb_list_entry keys_entry_;
  duckdb_vector keys_;
  duckdb_list_entry children_entry_;
  duckdb_vector child_keys_;
  duckdb_vector child_values_;
  duckdb_list_entry values_entry_;
  duckdb_vector value_types_;
  duckdb_vector value_offsets_;
  // The row's whole blob; the offsets of its values count from the start of this view.
  std::string_view data_;
};

}  // namespace

void AppendVariantText(std::string& out, duckdb_vector vector, idx_t row) {
  VariantRow variant(vector, row);
  if (variant.empty()) {
    out += "NULL";
    return;
  }
  // The root is not a member of anything, so `quote` keeps its default and a string at the top is
  // written bare.
  variant.Text(out, 0, 0);
}

// Differs from the text form at the root as well: a row without values is lower-case `null`, and a
// string there is quoted and escaped.
void AppendVariantJson(std::string& out, duckdb_vector vector, idx_t row) {
  VariantRow variant(vector, row);
  if (variant.empty()) {
    out += "null";
    return;
  }
  variant.Json(out, 0, 0);
}

}  // namespace shell
