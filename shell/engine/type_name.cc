/*
 * Spells a column type by walking down its child types. UpperName builds the whole name in the
 * engine's upper case and SqlTypeName lowers it once at the end. DuckboxTypeName looks for a short
 * name first, follows lists down to their element, and otherwise falls back to SqlTypeName. In
 * both, a non-empty alias beats the name of the underlying type.
 */
#include "engine/type_name.h"

#include <cctype>

#include "text/sql_keywords.h"

namespace shell {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Struct and union member names are quoted unless they are plain lower-case
// identifiers, as the engine writes them.
std::string MemberName(const std::string& name) {
  // An empty name, a leading digit or a keyword forces quotes whatever the other characters are.
  bool plain =
      !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && !IsSqlKeyword(name);
  for (char c : name) {
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
      plain = false;
    }
  }
  if (plain) return name;
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The alias has to be tried before the traits: a JSON column is a VARCHAR underneath, and its row
// would answer "VARCHAR". Recursion applies the same order to members, so aliases show inside
// nested types too.
std::string UpperName(const ColumnType& type) {
  char* alias = duckdb_logical_type_get_alias(type.handle());
  if (alias) {
    std::string name = alias;
    duckdb_free(alias);
    if (!name.empty()) return name;
  }
  if (type.traits().name) return type.traits().name;
  switch (type.id()) {
    case DUCKDB_TYPE_DECIMAL:
      return "DECIMAL(" + std::to_string(type.width()) + "," + std::to_string(type.scale()) + ")";
    case DUCKDB_TYPE_ENUM: {
      std::string out = "ENUM(";
      for (size_t i = 0; i < type.dictionary().size(); i++) {
        if (i) out += ", ";
        out += '\'';
        for (char c : type.dictionary()[i]) {
          // A quote in a label is doubled: it's becomes 'it''s'.
          if (c == '\'') out += '\'';
          out += c;
        }
        out += '\'';
      }
      return out + ")";
    }
    case DUCKDB_TYPE_LIST:
      return UpperName(type.children()[0]) + "[]";
    case DUCKDB_TYPE_ARRAY:
      return UpperName(type.children()[0]) + "[" + std::to_string(type.array_size()) + "]";
    case DUCKDB_TYPE_MAP:
      return "MAP(" + UpperName(type.children()[0]) + ", " + UpperName(type.children()[1]) + ")";
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_UNION: {
      std::string out = type.id() == DUCKDB_TYPE_STRUCT ? "STRUCT(" : "UNION(";
      for (size_t i = 0; i < type.children().size(); i++) {
        if (i) out += ", ";
        out += MemberName(type.names()[i]) + " " + UpperName(type.children()[i]);
      }
      return out + ")";
    }
    default:
      return "UNKNOWN";
  }
}

}  // namespace

std::string SqlTypeName(const ColumnType& type) { return Lower(UpperName(type)); }

std::string DuckboxTypeName(const ColumnType& type) {
  char* alias = duckdb_logical_type_get_alias(type.handle());
  // Reads the alias before it is freed; an empty one counts as none.
  bool named = alias && *alias;
  duckdb_free(alias);
  if (named) return SqlTypeName(type);
  if (type.traits().duckbox_name) return type.traits().duckbox_name;
  // Only a list names its element the duckbox way: "int32[]", "int32[][]";
  // arrays, structs and maps keep the engine's names inside.
  if (type.id() == DUCKDB_TYPE_LIST) return DuckboxTypeName(type.children()[0]) + "[]";
  // Also ends the recursion for list elements: a list of INTEGER[3] comes out as "integer[3][]".
  return SqlTypeName(type);
}

}  // namespace shell
