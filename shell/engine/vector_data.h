// Typed reads from the data of a result vector.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/engine_api.h"

namespace shell {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Whether the cell at `row` is NULL, by the vector's validity mask.
inline bool CellIsNull(duckdb_vector vector, idx_t row) {
  const uint64_t* validity = duckdb_vector_get_validity(vector);
  return validity && !((validity[row / 64] >> (row % 64)) & 1);
}

// The string stored at `row` of a VARCHAR, BLOB, BIT, BIGNUM or GEOMETRY vector.
inline std::string_view StringCell(duckdb_vector vector, idx_t row) {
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

template <typename T>
T LoadCell(duckdb_vector vector, idx_t row) {
  T value;
  std::memcpy(&value, static_cast<const char*>(duckdb_vector_get_data(vector)) + row * sizeof(T),
              sizeof(T));
  return value;
}

inline Int128 ToInt128(duckdb_hugeint h) {
  return static_cast<Int128>((static_cast<UInt128>(static_cast<uint64_t>(h.upper)) << 64) |
                             h.lower);
}

inline UInt128 ToUInt128(duckdb_uhugeint h) {
  return (static_cast<UInt128>(h.upper) << 64) | h.lower;
}

// The integer stored at `row` of a vector whose physical type is `storage`
// (the backing of DECIMAL and ENUM columns).
inline Int128 LoadInteger(duckdb_type storage, duckdb_vector vector, idx_t row) {
  switch (storage) {
    case DUCKDB_TYPE_TINYINT:
      return LoadCell<int8_t>(vector, row);
    case DUCKDB_TYPE_SMALLINT:
      return LoadCell<int16_t>(vector, row);
    case DUCKDB_TYPE_INTEGER:
      return LoadCell<int32_t>(vector, row);
    case DUCKDB_TYPE_BIGINT:
      return LoadCell<int64_t>(vector, row);
    case DUCKDB_TYPE_UTINYINT:
      return LoadCell<uint8_t>(vector, row);
    case DUCKDB_TYPE_USMALLINT:
      return LoadCell<uint16_t>(vector, row);
    case DUCKDB_TYPE_UINTEGER:
      return LoadCell<uint32_t>(vector, row);
    case DUCKDB_TYPE_UBIGINT:
      return LoadCell<uint64_t>(vector, row);
    case DUCKDB_TYPE_HUGEINT:
      return ToInt128(LoadCell<duckdb_hugeint>(vector, row));
    default:
      return 0;
  }
}

}  // namespace shell
