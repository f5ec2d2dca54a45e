// Cell rendering: the text and JSON forms of one value of a result vector,
// read straight from the vector. The text is the engine's VARCHAR cast of
// the value; common types are spelled by hand in the engine's exact form
// (checked against the engine by the tests), the others by the engine's
// cast of one value (see engine_value.h).
//
// How each type prints in the modes is decided by the type alone:
//  text        AppendCellText (every mode but json)
//  JSON        JsonKindOf: a literal, a bare number, a string, or JSON built
//              from the value (nested, JSON and VARIANT values)
//  alignment   ColumnType::IsNumber (right-aligned; bare in quote/insert)
#pragma once

#include <string>
#include <string_view>

#include "column_type.h"
#include "engine_api.h"

namespace shell {

bool CellIsNull(duckdb_vector vector, idx_t row);

// The engine's text form of a non-null cell, appended to `out`.
void AppendCellText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

enum class JsonKind {
  kLiteral,  // true / false
  kNumber,   // the text, bare
  kFloat,    // the engine's JSON spelling of a double
  kString,   // the text as a JSON string
  kBuilt,    // JSON built from the value: nested, JSON-typed and VARIANT values
};

// How a top-level cell of `type` is written in JSON. Only the integer types
// up to 32 bits unsigned and 64 bits signed are bare numbers: a JSON reader
// keeps those exact, while UBIGINT, HUGEINT, DECIMAL and BIGNUM are strings.
JsonKind JsonKindOf(const ColumnType& type);

// The cell as a JSON value, `null` for NULL.
void AppendCellJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// `text` as a quoted JSON string; bytes that are not valid UTF-8 become \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

// The string stored at `row` of a VARCHAR, BLOB, BIT, BIGNUM or GEOMETRY vector.
std::string_view StringCell(duckdb_vector vector, idx_t row);

// BIT storage as `0101`.
void AppendBits(std::string& out, std::string_view stored);

// A string member of a nested value: quoted with '…' when the engine
// would be unable to read it back unquoted.
void AppendNestedString(std::string& out, std::string_view text);

}  // namespace shell
