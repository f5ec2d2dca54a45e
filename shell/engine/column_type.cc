/*
 * Unpacks an engine type into plain members, building a child ColumnType for each nested type.
 * Each object owns one engine handle, so a nested type becomes a tree of handles that is released
 * with its root.
 */
#include "engine/column_type.h"

namespace shell {
namespace {

// Copies and frees a string the engine allocated for us.
std::string TakeEngineString(char* text) {
  // A null becomes an empty string, as for a type without an alias.
  std::string out = text ? text : "";
  duckdb_free(text);
  return out;
}

}  // namespace

// Members are initialised in declaration order, so id_ is already set when storage_ copies it.
ColumnType::ColumnType(duckdb_logical_type type)
    : handle_(type), id_(duckdb_get_type_id(type)), storage_(id_) {
  switch (id_) {
    case DUCKDB_TYPE_DECIMAL:
      storage_ = duckdb_decimal_internal_type(type);
      width_ = duckdb_decimal_width(type);
      scale_ = duckdb_decimal_scale(type);
      break;
    case DUCKDB_TYPE_ENUM: {
      // Enum cells hold positions in the dictionary, so its order must be kept.
      storage_ = duckdb_enum_internal_type(type);
      uint32_t size = duckdb_enum_dictionary_size(type);
      dictionary_.reserve(size);
      for (uint32_t i = 0; i < size; i++) {
        dictionary_.push_back(TakeEngineString(duckdb_enum_dictionary_value(type, i)));
      }
      break;
    }
    case DUCKDB_TYPE_LIST:
      children_.emplace_back(duckdb_list_type_child_type(type));
      break;
    case DUCKDB_TYPE_ARRAY:
      array_size_ = duckdb_array_type_array_size(type);
      children_.emplace_back(duckdb_array_type_child_type(type));
      break;
    case DUCKDB_TYPE_MAP:
      children_.emplace_back(duckdb_map_type_key_type(type));
      children_.emplace_back(duckdb_map_type_value_type(type));
      break;
    case DUCKDB_TYPE_STRUCT: {
      idx_t n = duckdb_struct_type_child_count(type);
      for (idx_t i = 0; i < n; i++) {
        names_.push_back(TakeEngineString(duckdb_struct_type_child_name(type, i)));
        children_.emplace_back(duckdb_struct_type_child_type(type, i));
      }
      break;
    }
    case DUCKDB_TYPE_UNION: {
      idx_t n = duckdb_union_type_member_count(type);
      for (idx_t i = 0; i < n; i++) {
        names_.push_back(TakeEngineString(duckdb_union_type_member_name(type, i)));
        children_.emplace_back(duckdb_union_type_member_type(type, i));
      }
      break;
    }
    case DUCKDB_TYPE_VARCHAR:
      // JSON shares VARCHAR's id, and only the alias tells them apart.
      json_ = TakeEngineString(duckdb_logical_type_get_alias(type)) == "JSON";
      break;
    default:
      break;
  }
  // Comes last because the switch may set json_. Only the address is kept, so the traits must
  // outlive this object.
  traits_ = &TraitsOf(id_, json_);
}

ColumnType::~ColumnType() {
  if (handle_) duckdb_destroy_logical_type(&handle_);
}

// Vectors of ColumnType need this to grow, since copying is deleted.
ColumnType::ColumnType(ColumnType&& other) noexcept
    : handle_(other.handle_),
      id_(other.id_),
      storage_(other.storage_),
      width_(other.width_),
      scale_(other.scale_),
      array_size_(other.array_size_),
      json_(other.json_),
      traits_(other.traits_),
      children_(std::move(other.children_)),
      names_(std::move(other.names_)),
      dictionary_(std::move(other.dictionary_)) {
  // Otherwise both destructors would destroy the same handle.
  other.handle_ = nullptr;
}

}  // namespace shell
