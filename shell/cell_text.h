// Cell rendering: the text and JSON forms of one value of a result vector.
// Common scalar types are spelled here directly (they are the bulk of any
// large result); the rest are handed to the engine so that dates, times,
// floating point and nested values read exactly as the engine writes them.
#pragma once

#include <string>
#include <string_view>

#include "column_type.h"
#include "engine_api.h"

namespace shell {

bool CellIsNull(duckdb_vector vector, idx_t row);

// True for the types whose text the engine spells (see EngineText).
bool SpelledByEngine(duckdb_type id);

// The engine's text form of a non-null cell, appended to `out`.
void AppendCellText(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// The cell as a JSON value (null, number, boolean, string, array or object).
void AppendCellJson(std::string& out, const ColumnType& type, duckdb_vector vector, idx_t row);

// The JSON form of a scalar cell whose text is `text`: a bare number for the
// number types, else a string.
void AppendScalarJson(std::string& out, const ColumnType& type, std::string_view text);

// `text` as a quoted JSON string; bytes that are not valid UTF-8 become \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

// The string stored at `row` of a VARCHAR or BLOB vector.
std::string_view StringCell(duckdb_vector vector, idx_t row);

}  // namespace shell
