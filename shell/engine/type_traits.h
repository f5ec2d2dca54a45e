// TypeTraits: how the printing modes treat a value of each engine type, one
// row per type, so that a new type is one row and no mode keeps its own list.
#pragma once

#include <cstdint>

#include "engine/engine_api.h"

namespace shell {

// How a value is written in JSON.
enum class JsonKind {
  kLiteral,  // true / false
  kNumber,   // the text, bare
  kFloat,    // the engine's JSON spelling of a double
  kString,   // the text as a JSON string
  kBuilt,    // JSON built from the value: nested, JSON-typed and VARIANT values
};

struct TypeTraits {
  duckdb_type id;
  // The engine's upper-case name; null for types named by their parameters
  // (DECIMAL, ENUM and the nested types).
  const char* name;
  // The name duckbox prints under a column when it differs from the
  // lower-case engine name (int8 ... uint128).
  const char* duckbox_name;
  // Integer, floating point and decimal types: right-aligned by duckbox,
  // marked by markdown's rule, bare in quote and insert.
  bool number;
  // Right-aligned by latex.
  bool latex_right;
  // Bare in quote mode (numbers and booleans).
  bool quote_bare;
  // A top-level cell in json mode. Only the integer types up to 32 bits
  // unsigned and 64 bits signed are bare numbers: a JSON reader keeps those
  // exact, while UBIGINT, HUGEINT, DECIMAL and BIGNUM are strings.
  JsonKind json;
  // A member of a nested value, as the engine's JSON cast writes it: every
  // integer and DECIMAL bare.
  JsonKind member_json;
  // A member of a nested value whose text may need '…' quotes (dates too:
  // `0044-03-15 (BC)`); false for types whose text never does and for those
  // the engine writes as they are (UNION and VARIANT members). JSON text is
  // quoted inside a STRUCT or MAP but not inside a LIST.
  bool member_quoting;
  // Bytes a value takes in its vector, not counting nested members or the
  // storage of DECIMAL and ENUM (sized by their storage type).
  uint8_t bytes;
  // Values longer than 12 bytes live in the vector's string heap.
  bool heap;
};

// The row of engine type `id`; `json` picks the row of the JSON alias of
// VARCHAR. Types without a row share one that prints them as strings by the
// engine's cast.
const TypeTraits& TraitsOf(duckdb_type id, bool json);

}  // namespace shell
