// Cell rendering: the text and JSON forms of one value of a result vector,
// read straight from the vector. The text is the engine's VARCHAR cast of
// the value; common types are spelled by hand in the engine's exact form
// (checked against the engine by the tests), the others by the engine's
// cast of one value (see engine_value.h).
//
// How each type prints in the modes is decided by the type alone: its text
// by AppendCellText (every mode but json), everything else (JSON kind,
// quoting inside nested values, alignment) by its row in type_traits.h.
#pragma once

#include <string>
#include <string_view>

#include "engine/column_type.h"
#include "engine/engine_api.h"
#include "engine/vector_data.h"

namespace shell {

// The engine's text form of a non-null cell, appended to `out`.
void AppendCellText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// The cell as a JSON value, `null` for NULL.
void AppendCellJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// `text` as a quoted JSON string; bytes that are not valid UTF-8 become
// \ufffd, control bytes `\n`, `\t`, … or `\u001f` (`\u001F` with kUpper, as
// the engine's JSON cast writes them).
enum class HexDigits { kLower, kUpper };
void AppendJsonString(std::string& out, std::string_view text,
                      HexDigits digits = HexDigits::kLower);

// BIT storage as `0101`.
void AppendBits(std::string& out, std::string_view stored);

// A string member of a nested value: quoted with '…' when the engine
// would be unable to read it back unquoted.
void AppendNestedString(std::string& out, std::string_view text);

}  // namespace shell
