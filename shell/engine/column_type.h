// ColumnType: a result column's logical type, read from the engine once per
// result so that rendering each cell needs no further type calls.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/type_traits.h"

namespace shell {

class ColumnType {
 public:
  // Takes ownership of `type`.
  explicit ColumnType(duckdb_logical_type type);
  ~ColumnType();
  ColumnType(ColumnType&& other) noexcept;
  ColumnType& operator=(ColumnType&&) = delete;
  ColumnType(const ColumnType&) = delete;
  ColumnType& operator=(const ColumnType&) = delete;

  duckdb_type id() const { return id_; }
  // The physical type of DECIMAL and ENUM values; id() for the others.
  duckdb_type storage() const { return storage_; }
  uint8_t width() const { return width_; }
  uint8_t scale() const { return scale_; }
  idx_t array_size() const { return array_size_; }
  duckdb_logical_type handle() const { return handle_; }
  // LIST/ARRAY: the element; MAP: key, value; STRUCT and UNION: the members.
  const std::vector<ColumnType>& children() const { return children_; }
  // STRUCT field names and UNION member names.
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& dictionary() const { return dictionary_; }

  // A VARCHAR holding JSON text (the JSON type).
  bool IsJson() const { return json_; }
  // How the printing modes treat values of this type.
  const TypeTraits& traits() const { return *traits_; }

 private:
  duckdb_logical_type handle_;
  duckdb_type id_;
  duckdb_type storage_;
  uint8_t width_ = 0;
  uint8_t scale_ = 0;
  idx_t array_size_ = 0;
  bool json_ = false;
  const TypeTraits* traits_ = nullptr;
  std::vector<ColumnType> children_;
  std::vector<std::string> names_;
  std::vector<std::string> dictionary_;
};

}  // namespace shell
