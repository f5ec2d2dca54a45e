/*
 * Keeps the per-type printing rules in constant tables and finds the row for a type. TraitsOf
 * picks the JSON row, the matching row of the main table or the shared fallback, in that order,
 * and returns a reference to static data that stays valid for the whole run. The rows are filled
 * by position, so their columns must follow the field order of TypeTraits. The two JSON columns
 * differ only for UBIGINT, HUGEINT, UHUGEINT, DECIMAL and BIGNUM, which are strings as top-level
 * cells but bare numbers inside nested values.
 */
#include "engine/type_traits.h"

namespace shell {
namespace {

// Short names keep a row on one line. Neighbouring flags have the same type, so swapping two of
// them still compiles and only changes the output. UTINYINT's Y, N, Y reads as a number, not
// right-aligned by latex, and bare in quote mode.
constexpr bool Y = true;
constexpr bool N = false;
// In a row the first kind is for a top-level cell and the second for a member of a nested value:
// with kStr, kNum a UBIGINT 5 is written "5" on its own but 5 inside a struct.
constexpr JsonKind kLit = JsonKind::kLiteral;
constexpr JsonKind kNum = JsonKind::kNumber;
constexpr JsonKind kFlt = JsonKind::kFloat;
constexpr JsonKind kStr = JsonKind::kString;
constexpr JsonKind kBlt = JsonKind::kBuilt;

// clang-format off
constexpr TypeTraits kRows[] = {
  // id                          name                        duckbox    num lat quo json  member quoting bytes heap
  {DUCKDB_TYPE_BOOLEAN,          "BOOLEAN",                  nullptr,   N,  N,  Y,  kLit, kLit,  N,  1, N},
  {DUCKDB_TYPE_TINYINT,          "TINYINT",                  "int8",    Y,  Y,  Y,  kNum, kNum,  N,  1, N},
  {DUCKDB_TYPE_SMALLINT,         "SMALLINT",                 "int16",   Y,  Y,  Y,  kNum, kNum,  N,  2, N},
  {DUCKDB_TYPE_INTEGER,          "INTEGER",                  "int32",   Y,  Y,  Y,  kNum, kNum,  N,  4, N},
  {DUCKDB_TYPE_BIGINT,           "BIGINT",                   "int64",   Y,  Y,  Y,  kNum, kNum,  N,  8, N},
  {DUCKDB_TYPE_UTINYINT,         "UTINYINT",                 "uint8",   Y,  N,  Y,  kNum, kNum,  N,  1, N},
  {DUCKDB_TYPE_USMALLINT,        "USMALLINT",                "uint16",  Y,  N,  Y,  kNum, kNum,  N,  2, N},
  {DUCKDB_TYPE_UINTEGER,         "UINTEGER",                 "uint32",  Y,  N,  Y,  kNum, kNum,  N,  4, N},
  {DUCKDB_TYPE_UBIGINT,          "UBIGINT",                  "uint64",  Y,  N,  Y,  kStr, kNum,  N,  8, N},
  {DUCKDB_TYPE_HUGEINT,          "HUGEINT",                  "int128",  Y,  N,  Y,  kStr, kNum,  N, 16, N},
  {DUCKDB_TYPE_UHUGEINT,         "UHUGEINT",                 "uint128", Y,  N,  Y,  kStr, kNum,  N, 16, N},
  {DUCKDB_TYPE_FLOAT,            "FLOAT",                    nullptr,   Y,  Y,  Y,  kFlt, kFlt,  N,  4, N},
  {DUCKDB_TYPE_DOUBLE,           "DOUBLE",                   nullptr,   Y,  Y,  Y,  kFlt, kFlt,  N,  8, N},
  {DUCKDB_TYPE_DECIMAL,          nullptr,                    nullptr,   Y,  Y,  Y,  kStr, kNum,  N,  0, N},
  {DUCKDB_TYPE_BIGNUM,           "BIGNUM",                   nullptr,   N,  N,  N,  kStr, kNum,  Y, 16, Y},
  {DUCKDB_TYPE_DATE,             "DATE",                     nullptr,   N,  N,  N,  kStr, kStr,  Y,  4, N},
  {DUCKDB_TYPE_TIME,             "TIME",                     nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIME_NS,          "TIME_NS",                  nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIME_TZ,          "TIME WITH TIME ZONE",      nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIMESTAMP,        "TIMESTAMP",                nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIMESTAMP_S,      "TIMESTAMP_S",              nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIMESTAMP_MS,     "TIMESTAMP_MS",             nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIMESTAMP_NS,     "TIMESTAMP_NS",             nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_TIMESTAMP_TZ,     "TIMESTAMP WITH TIME ZONE", nullptr,   N,  N,  N,  kStr, kStr,  Y,  8, N},
  {DUCKDB_TYPE_INTERVAL,         "INTERVAL",                 nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, N},
  {DUCKDB_TYPE_VARCHAR,          "VARCHAR",                  nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, Y},
  {DUCKDB_TYPE_BLOB,             "BLOB",                     nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, Y},
  {DUCKDB_TYPE_UUID,             "UUID",                     nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, N},
  {DUCKDB_TYPE_BIT,              "BIT",                      nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, Y},
  {DUCKDB_TYPE_ENUM,             nullptr,                    nullptr,   N,  N,  N,  kStr, kStr,  Y,  0, N},
  {DUCKDB_TYPE_GEOMETRY,         "GEOMETRY",                 nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, Y},
  {DUCKDB_TYPE_VARIANT,          "VARIANT",                  nullptr,   N,  N,  N,  kBlt, kBlt,  N,  0, N},
  {DUCKDB_TYPE_LIST,             nullptr,                    nullptr,   N,  N,  N,  kBlt, kBlt,  N, 16, N},
  {DUCKDB_TYPE_ARRAY,            nullptr,                    nullptr,   N,  N,  N,  kBlt, kBlt,  N,  0, N},
  {DUCKDB_TYPE_STRUCT,           nullptr,                    nullptr,   N,  N,  N,  kBlt, kBlt,  N,  0, N},
  {DUCKDB_TYPE_MAP,              nullptr,                    nullptr,   N,  N,  N,  kBlt, kBlt,  N, 16, N},
  {DUCKDB_TYPE_UNION,            nullptr,                    nullptr,   N,  N,  N,  kBlt, kBlt,  N,  0, N},
};

// VARCHAR under the JSON alias: its text is JSON already.
constexpr TypeTraits kJson =
  {DUCKDB_TYPE_VARCHAR,          "VARCHAR",                  nullptr,   N,  N,  N,  kBlt, kBlt,  Y, 16, Y};

// The id here is DUCKDB_TYPE_INVALID, not the one that was asked for, so a caller cannot read the
// real type back from this row. Its name is not null, which makes UpperName return "UNKNOWN"
// before it reaches its switch.
constexpr TypeTraits kUnknown =
  {DUCKDB_TYPE_INVALID,          "UNKNOWN",                  nullptr,   N,  N,  N,  kStr, kStr,  Y, 16, N};
// clang-format on

}  // namespace

// With `json` set the id is not looked at, so the flag belongs only to VARCHAR columns under the
// JSON alias; for another type it would return the VARCHAR layout of 16 bytes with heap strings.
const TypeTraits& TraitsOf(duckdb_type id, bool json) {
  if (json) return kJson;
  // The scan goes by id, so the order of the rows does not matter; if an id appeared twice, the
  // first row would win.
  for (const TypeTraits& row : kRows) {
    if (row.id == id) return row;
  }
  return kUnknown;
}

}  // namespace shell
