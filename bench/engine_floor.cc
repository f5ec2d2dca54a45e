// The start-up floor of the duckdb program: load the engine, open an
// in-memory database, run one query and print its value, nothing else.
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"

int main() {
  duckdb_database db;
  duckdb_connection conn;
  if (duckdb_open_ext(nullptr, &db, nullptr, nullptr) == DuckDBError) return 1;
  if (duckdb_connect(db, &conn) == DuckDBError) return 1;
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  if (duckdb_query(conn, "SELECT 42", &result) == DuckDBError) return 1;
  duckdb_destroy_result(&result);
  std::puts("42");
  duckdb_disconnect(&conn);
  duckdb_close(&db);
  return 0;
}
