/*
 * Turns a column type into the name a printing mode shows, and tells which types are treated as
 * numbers. UpperName does the main work: an alias wins, otherwise the type id picks the name, and
 * nested types call it again for their children. SqlTypeName lowers that result, and
 * DuckboxTypeName falls back on it when none of its short integer names applies. The alias string
 * from the DuckDB C API belongs to the caller, so both functions that ask for one free it.
 */
#include "type_name.h"

#include <cctype>

#include "sql_keywords.h"

namespace shell {
namespace {

// Type ids the engine reports for types the C API header of this version
// does not name.
constexpr int kGeometryTypeId = 40;
constexpr int kVariantTypeId = 41;

// tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
// bytes above 0x7F.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Struct and union member names are quoted unless they are plain lower-case
// identifiers, as the engine writes them.
std::string MemberName(const std::string& name) {
  // An empty name, a leading digit or a keyword needs quotes, and the loop below adds any
  // character outside lower-case letters, digits and '_'. So a1 stays bare, while 1a, Ab and "a b"
  // are quoted.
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
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Relies on the shape of `type`: a list or array has at least one child, a map two, and a struct
// or union one name for each child. The indexes below are not checked against the sizes.
std::string UpperName(const ColumnType& type) {
  char* alias = duckdb_logical_type_get_alias(type.handle());
  if (alias) {
    // Copied before the free, since the returned name must outlive the C string. An empty alias is
    // passed over and the type id decides.
    std::string name = alias;
    duckdb_free(alias);
    if (!name.empty()) return name;
  }
  // As an int, the id can be matched against the two constants above as well as the enumerators.
  switch (static_cast<int>(type.id())) {
    case DUCKDB_TYPE_BOOLEAN:
      return "BOOLEAN";
    case DUCKDB_TYPE_TINYINT:
      return "TINYINT";
    case DUCKDB_TYPE_SMALLINT:
      return "SMALLINT";
    case DUCKDB_TYPE_INTEGER:
      return "INTEGER";
    case DUCKDB_TYPE_BIGINT:
      return "BIGINT";
    case DUCKDB_TYPE_UTINYINT:
      return "UTINYINT";
    case DUCKDB_TYPE_USMALLINT:
      return "USMALLINT";
    case DUCKDB_TYPE_UINTEGER:
      return "UINTEGER";
    case DUCKDB_TYPE_UBIGINT:
      return "UBIGINT";
    case DUCKDB_TYPE_HUGEINT:
      return "HUGEINT";
    case DUCKDB_TYPE_UHUGEINT:
      return "UHUGEINT";
    case DUCKDB_TYPE_FLOAT:
      return "FLOAT";
    case DUCKDB_TYPE_DOUBLE:
      return "DOUBLE";
    case DUCKDB_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case DUCKDB_TYPE_TIMESTAMP_S:
      return "TIMESTAMP_S";
    case DUCKDB_TYPE_TIMESTAMP_MS:
      return "TIMESTAMP_MS";
    case DUCKDB_TYPE_TIMESTAMP_NS:
      return "TIMESTAMP_NS";
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return "TIMESTAMP WITH TIME ZONE";
    case DUCKDB_TYPE_DATE:
      return "DATE";
    case DUCKDB_TYPE_TIME:
      return "TIME";
    case DUCKDB_TYPE_TIME_NS:
      return "TIME_NS";
    case DUCKDB_TYPE_TIME_TZ:
      return "TIME WITH TIME ZONE";
    case DUCKDB_TYPE_INTERVAL:
      return "INTERVAL";
    case DUCKDB_TYPE_VARCHAR:
      return "VARCHAR";
    case DUCKDB_TYPE_BLOB:
      return "BLOB";
    case DUCKDB_TYPE_UUID:
      return "UUID";
    case DUCKDB_TYPE_BIT:
      return "BIT";
    case DUCKDB_TYPE_BIGNUM:
      return "BIGNUM";
    case kGeometryTypeId:
      return "GEOMETRY";
    case kVariantTypeId:
      return "VARIANT";
    case DUCKDB_TYPE_DECIMAL:
      // Width 15 and scale 2 give DECIMAL(15,2), with no space after the comma, unlike the lists
      // of enum values and members below.
      return "DECIMAL(" + std::to_string(type.width()) + "," + std::to_string(type.scale()) + ")";
    case DUCKDB_TYPE_ENUM: {
      std::string out = "ENUM(";
      for (size_t i = 0; i < type.dictionary().size(); i++) {
        if (i) out += ", ";
        out += '\'';
        // A quote inside a value is doubled, so each value reads as an SQL string literal.
        for (char c : type.dictionary()[i]) {
          if (c == '\'') out += '\'';
          out += c;
        }
        out += '\'';
      }
      return out + ")";
    }
    case DUCKDB_TYPE_LIST:
      // The suffix goes after the child's full name, so the outermost type is written last: a list
      // of three-integer arrays is INTEGER[3][].
      return UpperName(type.children()[0]) + "[]";
    case DUCKDB_TYPE_ARRAY:
      return UpperName(type.children()[0]) + "[" + std::to_string(type.array_size()) + "]";
    case DUCKDB_TYPE_MAP:
      // The first child is the key type, the second the value type.
      return "MAP(" + UpperName(type.children()[0]) + ", " + UpperName(type.children()[1]) + ")";
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_UNION: {
      std::string out = type.id() == DUCKDB_TYPE_STRUCT ? "STRUCT(" : "UNION(";
      for (size_t i = 0; i < type.children().size(); i++) {
        if (i) out += ", ";
        // A child with an alias appears under that alias here too, since the call starts with the
        // same lookup.
        out += MemberName(type.names()[i]) + " " + UpperName(type.children()[i]);
      }
      return out + ")";
    }
    // An id with no case gives a name rather than an error, also inside nested types: a list of
    // one reads UNKNOWN[].
    default:
      return "UNKNOWN";
  }
}

}  // namespace

// Lowering comes last and covers the whole string, so aliases and enum values come out in lower
// case too.
std::string SqlTypeName(const ColumnType& type) { return Lower(UpperName(type)); }

std::string DuckboxTypeName(const ColumnType& type) {
  char* alias = duckdb_logical_type_get_alias(type.handle());
  // Worked out before the free, as it reads the string; a null and an empty alias both count as
  // unnamed.
  bool named = alias && *alias;
  duckdb_free(alias);
  // An integer type with an alias skips the short names and is printed under its alias, which
  // SqlTypeName looks up again.
  if (!named) {
    switch (type.id()) {
      case DUCKDB_TYPE_TINYINT:
        return "int8";
      case DUCKDB_TYPE_SMALLINT:
        return "int16";
      case DUCKDB_TYPE_INTEGER:
        return "int32";
      case DUCKDB_TYPE_BIGINT:
        return "int64";
      case DUCKDB_TYPE_HUGEINT:
        return "int128";
      case DUCKDB_TYPE_UTINYINT:
        return "uint8";
      case DUCKDB_TYPE_USMALLINT:
        return "uint16";
      case DUCKDB_TYPE_UINTEGER:
        return "uint32";
      case DUCKDB_TYPE_UBIGINT:
        return "uint64";
      case DUCKDB_TYPE_UHUGEINT:
        return "uint128";
      default:
        break;
    }
  }
  // The short names hold for the outer type only: a list of INTEGER gets here and prints as
  // integer[], not int32[].
  return SqlTypeName(type);
}

// Goes by the id alone, so an alias over an integer type still counts as numeric.
bool IsNumericType(const ColumnType& type) {
  switch (type.id()) {
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
    case DUCKDB_TYPE_UBIGINT:
    case DUCKDB_TYPE_HUGEINT:
    case DUCKDB_TYPE_UHUGEINT:
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_DECIMAL:
      return true;
    default:
      return false;
  }
}

// Narrower than IsNumericType: HUGEINT and the unsigned types are left out, so a column can be
// numeric elsewhere and not right-aligned here.
bool IsLatexRightAligned(const ColumnType& type) {
  switch (type.id()) {
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_DECIMAL:
      return true;
    default:
      return false;
  }
}

}  // namespace shell
