// How the printing modes read a column's type: its name as the engine
// spells it, and whether its values are numbers to align to the right.
#pragma once

#include <string>

#include "column_type.h"

namespace shell {

// The engine's name of the type in lower case: "integer", "decimal(15,2)",
// "struct(a integer, b varchar)", "integer[]", "json".
std::string SqlTypeName(const ColumnType& type);

// The name duckbox prints under a column: fixed-width integers as
// int8 ... int128 and uint8 ... uint128, every other type as SqlTypeName.
std::string DuckboxTypeName(const ColumnType& type);

// Integer, floating point and decimal types: right-aligned by duckbox,
// marked by markdown's rule, bare in quote and insert.
bool IsNumericType(const ColumnType& type);

// The types latex aligns to the right.
bool IsLatexRightAligned(const ColumnType& type);

}  // namespace shell
