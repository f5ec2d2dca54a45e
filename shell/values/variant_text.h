// VARIANT values: each row holds its own little tree of typed values (see
// variant_text.cc for the storage). Its text is the text of the value it
// holds, strings unquoted even inside objects and arrays, as the engine
// writes it; its JSON is that tree as JSON (objects, arrays, and each
// scalar as it would be written inside a nested value).
#pragma once

#include <string>

#include "engine/engine_api.h"

namespace shell {

void AppendVariantText(std::string& out, duckdb_vector vector, idx_t row);
void AppendVariantJson(std::string& out, duckdb_vector vector, idx_t row);

}  // namespace shell
