// A column's type name as the engine and duckbox spell it.
#pragma once

#include <string>

#include "engine/column_type.h"

namespace shell {

// The engine's name of the type in lower case: "integer", "decimal(15,2)",
// "struct(a integer, b varchar)", "integer[]", "json".
std::string SqlTypeName(const ColumnType& type);

// The name duckbox prints under a column: fixed-width integers as
// int8 ... int128 and uint8 ... uint128, lists of them as "int32[]", every
// other type as SqlTypeName.
std::string DuckboxTypeName(const ColumnType& type);

}  // namespace shell
