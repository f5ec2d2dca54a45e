// Engine values built from stored cells, for the scalar types whose text
// the engine spells (times, intervals, UUIDs, blobs, BIGNUM, values outside
// the hand-written ranges); duckdb_get_varchar is the engine's VARCHAR cast
// of one value, without any statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/column_type.h"
#include "engine/engine_api.h"

namespace shell {

// A new value the caller destroys; NULL cells give the engine's NULL value,
// nested and unknown types null.
duckdb_value CellValue(const ColumnType& type, duckdb_vector vector, idx_t row);

// A BIGNUM from its stored bytes.
duckdb_value BignumValue(std::string_view stored);

// Appends the engine's text of `value` and destroys it; a null value
// appends nothing. A cast the engine fails appends nothing and leaves its
// error for TakeEngineTextFailure.
void AppendEngineText(std::string& out, duckdb_value value);

// The error of the first cast that failed in AppendEngineText since the
// last call ("Conversion Error: …"), cleared; none if every cast worked.
std::optional<std::string> TakeEngineTextFailure();

}  // namespace shell
