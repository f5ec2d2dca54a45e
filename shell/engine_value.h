// Builds an engine value from one cell of a result vector, so the engine can
// cast it to text (see EngineText).
#pragma once

#include "column_type.h"
#include "engine_api.h"

namespace shell {

// A new value the caller destroys; NULL cells give the engine's NULL value.
duckdb_value CellValue(const ColumnType& type, duckdb_vector vector, idx_t row);

}  // namespace shell
