/*
 * Rebuilds single cells of a result vector as standalone engine values. CellValue tests for NULL
 * and then switches on the column type: scalars are loaded and wrapped directly, while lists,
 * arrays, maps, structs and unions go to helpers that call CellValue again for their children.
 * Recursion therefore follows the nesting of the type, and each level finds its children's row by
 * its own storage rule. The values made for children are temporary and are destroyed once the
 * parent has been built from them.
 */
#include "engine_value.h"

#include <vector>

#include "cell_text.h"
#include "vector_data.h"

namespace shell {
namespace {

// Owns the values handed to a nested constructor, which copies them.
class ValueList {
 public:
  // Runs after the return expression has built the parent, so the children are still alive while
  // the constructor reads them.
  ~ValueList() {
    for (auto& v : values_) duckdb_destroy_value(&v);
  }
  // A value the engine refused to build stands as NULL.
  void Add(duckdb_value v) { values_.push_back(v ? v : duckdb_create_null_value()); }
  duckdb_value* data() { return values_.data(); }
  idx_t size() const { return values_.size(); }

 private:
  // Holds no null pointers, because Add replaces them; the constructors can read each slot.
  std::vector<duckdb_value> values_;
};

// Every row's items share one child vector, and the entry says which stretch belongs to this row.
// An entry with offset 3 and length 2 reads child rows 3 and 4. An empty list has length 0, so the
// loop adds nothing and the result is an empty list, not NULL.
duckdb_value ListValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  auto entry = LoadCell<duckdb_list_entry>(vector, row);
  duckdb_vector child = duckdb_list_vector_get_child(vector);
  const ColumnType& child_type = type.children()[0];
  ValueList items;
  for (idx_t i = 0; i < entry.length; i++) {
    items.Add(CellValue(child_type, child, entry.offset + i));
  }
  // The constructor takes the item type, not the list type; ArrayValue does the same, whereas the
  // map, struct and union constructors take the whole type.
  return duckdb_create_list_value(child_type.handle(), items.data(), items.size());
}

// Arrays have a fixed length, so there are no entries to read: row r starts at r times the array
// size. With size 3, row 2 covers child rows 6, 7 and 8.
duckdb_value ArrayValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  duckdb_vector child = duckdb_array_vector_get_child(vector);
  const ColumnType& child_type = type.children()[0];
  ValueList items;
  for (idx_t i = 0; i < type.array_size(); i++) {
    items.Add(CellValue(child_type, child, row * type.array_size() + i));
  }
  return duckdb_create_array_value(child_type.handle(), items.data(), items.size());
}

// A MAP is stored as a list of (key, value) structs.
duckdb_value MapValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  auto entry = LoadCell<duckdb_list_entry>(vector, row);
  duckdb_vector pairs = duckdb_list_vector_get_child(vector);
  // Child 0 of the pair struct holds the keys and child 1 the values, the same order as in
  // type.children().
  duckdb_vector key_vector = duckdb_struct_vector_get_child(pairs, 0);
  duckdb_vector value_vector = duckdb_struct_vector_get_child(pairs, 1);
  ValueList keys;
  ValueList values;
  // Both lists grow together, so index i is one pair and keys.size() serves as the count for both.
  for (idx_t i = 0; i < entry.length; i++) {
    keys.Add(CellValue(type.children()[0], key_vector, entry.offset + i));
    values.Add(CellValue(type.children()[1], value_vector, entry.offset + i));
  }
  return duckdb_create_map_value(type.handle(), keys.data(), values.data(), keys.size());
}

duckdb_value StructValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  ValueList fields;
  // Struct children are parallel vectors: a field sits at the same row number as its struct, with
  // no offset. The constructor gets no count and takes it from the type, so exactly one value per
  // child must be added.
  for (idx_t i = 0; i < type.children().size(); i++) {
    fields.Add(CellValue(type.children()[i], duckdb_struct_vector_get_child(vector, i), row));
  }
  return duckdb_create_struct_value(type.handle(), fields.data());
}

// A UNION is stored as a struct whose first member is the tag.
duckdb_value UnionValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  auto tag = LoadCell<uint8_t>(duckdb_struct_vector_get_child(vector, 0), row);
  // The tag indexes children() below, so one past the end gives NULL instead of reading outside
  // it.
  if (tag >= type.children().size()) return duckdb_create_null_value();
  // The tag occupies struct child 0, which shifts the members by one: tag 1 has its type in
  // children()[1] but its data in struct child 2.
  duckdb_value member =
      CellValue(type.children()[tag], duckdb_struct_vector_get_child(vector, tag + 1), row);
  duckdb_value out = duckdb_create_union_value(type.handle(), tag, member);
  duckdb_destroy_value(&member);
  return out;
}

// A BIGNUM is stored as a 3-byte header whose top bit is set for values >= 0,
// then the magnitude's bytes, most significant first; a negative value has
// every byte, header included, inverted.
duckdb_value BignumValue(duckdb_vector vector, idx_t row) {
  std::string_view stored = StringCell(vector, row);
  constexpr size_t kHeader = 3;
  // With nothing after the header there is no magnitude to pass on.
  if (stored.size() <= kHeader) return duckdb_create_null_value();
  bool negative = !(static_cast<unsigned char>(stored[0]) & 0x80);
  // A copy, because the bytes may need inverting and the vector's own data must not change.
  std::vector<uint8_t> magnitude(stored.begin() + kHeader, stored.end());
  if (negative) {
    // Undoes the inversion: in a negative value a stored byte 0xFA becomes 0x05, so a single such
    // byte means -5. The sign travels separately in the flag.
    for (auto& byte : magnitude) byte = static_cast<uint8_t>(~byte);
  }
  return duckdb_create_bignum(duckdb_bignum{magnitude.data(), magnitude.size(), negative});
}

}  // namespace

duckdb_value CellValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  // Must come before any load, since the data under a NULL cell is not meaningful. Nested NULLs
  // are caught here too, as the helpers come back through this function.
  if (CellIsNull(vector, row)) return duckdb_create_null_value();
  // LoadCell reads raw storage, so the type named in each case has to match the vector's physical
  // layout for that column type.
  switch (type.id()) {
    case DUCKDB_TYPE_BOOLEAN:
      return duckdb_create_bool(LoadCell<bool>(vector, row));
    case DUCKDB_TYPE_TINYINT:
      return duckdb_create_int8(LoadCell<int8_t>(vector, row));
    case DUCKDB_TYPE_SMALLINT:
      return duckdb_create_int16(LoadCell<int16_t>(vector, row));
    case DUCKDB_TYPE_INTEGER:
      return duckdb_create_int32(LoadCell<int32_t>(vector, row));
    case DUCKDB_TYPE_BIGINT:
      return duckdb_create_int64(LoadCell<int64_t>(vector, row));
    case DUCKDB_TYPE_UTINYINT:
      return duckdb_create_uint8(LoadCell<uint8_t>(vector, row));
    case DUCKDB_TYPE_USMALLINT:
      return duckdb_create_uint16(LoadCell<uint16_t>(vector, row));
    case DUCKDB_TYPE_UINTEGER:
      return duckdb_create_uint32(LoadCell<uint32_t>(vector, row));
    case DUCKDB_TYPE_UBIGINT:
      return duckdb_create_uint64(LoadCell<uint64_t>(vector, row));
    case DUCKDB_TYPE_HUGEINT:
      return duckdb_create_hugeint(LoadCell<duckdb_hugeint>(vector, row));
    case DUCKDB_TYPE_UHUGEINT:
      return duckdb_create_uhugeint(LoadCell<duckdb_uhugeint>(vector, row));
    case DUCKDB_TYPE_FLOAT:
      return duckdb_create_float(LoadCell<float>(vector, row));
    case DUCKDB_TYPE_DOUBLE:
      return duckdb_create_double(LoadCell<double>(vector, row));
    case DUCKDB_TYPE_DATE:
      return duckdb_create_date(LoadCell<duckdb_date>(vector, row));
    case DUCKDB_TYPE_TIME:
      return duckdb_create_time(LoadCell<duckdb_time>(vector, row));
    case DUCKDB_TYPE_TIME_NS:
      return duckdb_create_time_ns(LoadCell<duckdb_time_ns>(vector, row));
    case DUCKDB_TYPE_TIME_TZ:
      return duckdb_create_time_tz_value(LoadCell<duckdb_time_tz>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP:
      return duckdb_create_timestamp(LoadCell<duckdb_timestamp>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      // Has the same storage as TIMESTAMP; only the constructor marks it as zoned, which makes its
      // text depend on the session's time zone.
      return duckdb_create_timestamp_tz(LoadCell<duckdb_timestamp>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_S:
      return duckdb_create_timestamp_s(LoadCell<duckdb_timestamp_s>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_MS:
      return duckdb_create_timestamp_ms(LoadCell<duckdb_timestamp_ms>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_NS:
      return duckdb_create_timestamp_ns(LoadCell<duckdb_timestamp_ns>(vector, row));
    case DUCKDB_TYPE_INTERVAL:
      return duckdb_create_interval(LoadCell<duckdb_interval>(vector, row));
    case DUCKDB_TYPE_UUID: {
      // Stored with the top bit flipped so that signed order sorts UUIDs.
      auto h = LoadCell<duckdb_hugeint>(vector, row);
      // Flipping the bit again restores the real UUID: one whose upper half is 0 is stored with
      // the lowest int64 there. The cast to unsigned comes first so the operation works on plain
      // bits.
      duckdb_uhugeint u{h.lower, static_cast<uint64_t>(h.upper) ^ (uint64_t{1} << 63)};
      return duckdb_create_uuid(u);
    }
    case DUCKDB_TYPE_DECIMAL: {
      // A decimal is stored as an integer whose size depends on its width; it is widened to 128
      // bits and then split in halves. For -1.25 with scale 2, v is -125: the lower half is 2^64 -
      // 125 and the upper half is -1, which carries the sign.
      Int128 v = LoadInteger(type.storage(), vector, row);
      duckdb_decimal d{type.width(), type.scale(),
                       duckdb_hugeint{static_cast<uint64_t>(v), static_cast<int64_t>(v >> 64)}};
      return duckdb_create_decimal(d);
    }
    case DUCKDB_TYPE_ENUM:
      // The cell holds an index into the enum's dictionary, in an integer whose size varies with
      // the type.
      return duckdb_create_enum_value(
          type.handle(), static_cast<uint64_t>(LoadInteger(type.storage(), vector, row)));
    case DUCKDB_TYPE_BLOB: {
      std::string_view s = StringCell(vector, row);
      // The length is passed explicitly, so zero bytes inside the blob are kept.
      return duckdb_create_blob(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    case DUCKDB_TYPE_BIGNUM:
      return BignumValue(vector, row);
    case DUCKDB_TYPE_LIST:
      return ListValue(type, vector, row);
    case DUCKDB_TYPE_ARRAY:
      return ArrayValue(type, vector, row);
    case DUCKDB_TYPE_MAP:
      return MapValue(type, vector, row);
    case DUCKDB_TYPE_STRUCT:
      return StructValue(type, vector, row);
    case DUCKDB_TYPE_UNION:
      return UnionValue(type, vector, row);
    default: {
      // VARCHAR and BIT: their text stands in for the value.
      std::string text;
      AppendCellText(text, type, vector, row);
      return duckdb_create_varchar_length(text.data(), text.size());
    }
  }
}

}  // namespace shell
