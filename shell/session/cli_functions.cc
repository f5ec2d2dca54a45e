/*
 * Adds a getenv scalar function to a connection through the engine's C API. RegisterCliFunctions
 * ties two callbacks to it: BindGetEnv decides at bind time whether the query may use it, and
 * GetEnv then fills the output for one chunk of names at a time.
 */
#include "session/cli_functions.h"

#include <cstdlib>

#include "values/cell_text.h"

namespace shell {
namespace {

// Refuses getenv while the query's session has external access off (safe
// mode); checked when a query using it is bound.
void BindGetEnv(duckdb_bind_info info) {
  duckdb_client_context context = nullptr;
  duckdb_scalar_function_get_client_context(info, &context);
  // Starts as false, so a missing context or a missing option value also ends in a refusal.
  bool allowed = false;
  if (context) {
    duckdb_value value =
        duckdb_client_context_get_config_option(context, "enable_external_access", nullptr);
    allowed = value && duckdb_get_bool(value);
    duckdb_destroy_value(&value);
    duckdb_destroy_client_context(&context);
  }
  if (!allowed)
    duckdb_scalar_function_bind_set_error(info, "getenv is disabled through configuration");
}

void GetEnv(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  duckdb_vector names = duckdb_data_chunk_get_vector(input, 0);
  uint64_t* valid = duckdb_vector_get_validity(names);
  idx_t rows = duckdb_data_chunk_get_size(input);
  for (idx_t row = 0; row < rows; row++) {
    // A null mask means that no row is NULL. Otherwise each row has one bit in 64-bit words,
    // cleared for NULL: row 70 is bit 6 of word 1.
    if (valid && !(valid[row / 64] >> (row % 64) & 1)) {
      // The output may have no mask yet, so this call has to come before the mask is fetched.
      duckdb_vector_ensure_validity_writable(output);
      duckdb_validity_set_row_invalid(duckdb_vector_get_validity(output), row);
      continue;
    }
    std::string name(StringCell(names, row));
    const char* value = getenv(name.c_str());
    std::string_view text = value ? value : "";
    duckdb_vector_assign_string_element_len(output, row, text.data(), text.size());
  }
}

}  // namespace

bool RegisterCliFunctions(duckdb_connection conn, std::string* error) {
  duckdb_scalar_function function = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(function, "getenv");
  duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_scalar_function_add_parameter(function, varchar);
  duckdb_scalar_function_set_return_type(function, varchar);
  duckdb_destroy_logical_type(&varchar);
  duckdb_scalar_function_set_bind(function, BindGetEnv);
  duckdb_scalar_function_set_function(function, GetEnv);
  duckdb_state state = duckdb_register_scalar_function(conn, function);
  // The handle is the caller's to destroy, whether or not the registration succeeded.
  duckdb_destroy_scalar_function(&function);
  if (state == DuckDBError) {
    *error = "cannot register getenv()";
    return false;
  }
  return true;
}

}  // namespace shell
