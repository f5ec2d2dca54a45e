// The table `_`: a replacement scan turns the name into a call of a table
// function that hands out the kept chunks of the last result. The output
// vectors share the kept vectors' buffers instead of copying them; the scan
// holds the result it bound to, so the rows stay valid even when the
// statement reading them replaces the last result.
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "session/last_result.h"

namespace shell {
namespace {

constexpr char kTableName[] = "_";
// The table function `_` stands for; a name no one types by chance.
constexpr char kFunctionName[] = "__shell_last_result";

using Snapshot = std::shared_ptr<const KeptResult>;

struct Scan {
  Snapshot result;
  size_t next = 0;
};

void DeleteSnapshot(void* data) { delete static_cast<Snapshot*>(data); }
void DeleteScan(void* data) { delete static_cast<Scan*>(data); }

// A table's columns need distinct names (in any case): a repeated name
// gets _1, _2 ... as the engine names the columns of a query it stores.
std::vector<std::string> UniqueNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const std::string& name : names) {
    std::string unique = name;
    for (int n = 1; taken.count(lower(unique)); n++) unique = name + "_" + std::to_string(n);
    taken.insert(lower(unique));
    out.push_back(unique);
  }
  return out;
}

void Bind(duckdb_bind_info info) {
  const auto* last = static_cast<const LastResult*>(duckdb_bind_get_extra_info(info));
  std::string why;
  Snapshot result = last->Get(&why);
  if (!result) {
    why = std::string("Failed to query last result \"") + kTableName + "\": " + why;
    duckdb_bind_set_error(info, why.c_str());
    return;
  }
  std::vector<std::string> names = UniqueNames(result->shape.names);
  for (size_t c = 0; c < names.size(); c++) {
    duckdb_bind_add_result_column(info, names[c].c_str(), result->shape.types[c].handle());
  }
  idx_t rows = 0;
  for (duckdb_data_chunk chunk : result->chunks) rows += duckdb_data_chunk_get_size(chunk);
  duckdb_bind_set_cardinality(info, rows, true);
  duckdb_bind_set_bind_data(info, new Snapshot(std::move(result)), DeleteSnapshot);
}

void Init(duckdb_init_info info) {
  const auto* result = static_cast<const Snapshot*>(duckdb_init_get_bind_data(info));
  duckdb_init_set_init_data(info, new Scan{*result}, DeleteScan);
}

void Produce(duckdb_function_info info, duckdb_data_chunk output) {
  auto* scan = static_cast<Scan*>(duckdb_function_get_init_data(info));
  if (scan->next >= scan->result->chunks.size()) {
    duckdb_data_chunk_set_size(output, 0);
    return;
  }
  duckdb_data_chunk chunk = scan->result->chunks[scan->next++];
  for (size_t c = 0; c < scan->result->shape.types.size(); c++) {
    duckdb_vector_reference_vector(duckdb_data_chunk_get_vector(output, c),
                                   duckdb_data_chunk_get_vector(chunk, c));
  }
  duckdb_data_chunk_set_size(output, duckdb_data_chunk_get_size(chunk));
}

void ReplaceName(duckdb_replacement_scan_info info, const char* table_name, void*) {
  if (std::string_view(table_name) == kTableName) {
    duckdb_replacement_scan_set_function_name(info, kFunctionName);
  }
}

}  // namespace

bool RegisterLastResultTable(duckdb_database db, duckdb_connection conn, const LastResult* last,
                             std::string* error) {
  duckdb_table_function function = duckdb_create_table_function();
  duckdb_table_function_set_name(function, kFunctionName);
  duckdb_table_function_set_extra_info(function, const_cast<LastResult*>(last), nullptr);
  duckdb_table_function_set_bind(function, Bind);
  duckdb_table_function_set_init(function, Init);
  duckdb_table_function_set_function(function, Produce);
  duckdb_state state = duckdb_register_table_function(conn, function);
  duckdb_destroy_table_function(&function);
  if (state == DuckDBError) {
    *error = "cannot register the table _";
    return false;
  }
  duckdb_add_replacement_scan(db, ReplaceName, nullptr, nullptr);
  return true;
}

}  // namespace shell
