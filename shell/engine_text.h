// EngineText: the engine's own VARCHAR spelling of values whose text form
// belongs to the engine (floating point, dates and times, intervals, UUIDs,
// blobs, nested values). Cells are rebuilt as engine values and cast in
// batches with `SELECT CAST($1 AS VARCHAR[])` on a second connection, so a
// result still streaming on the first is not disturbed. Before each cast the
// second connection takes on the first one's time zone and calendar, so
// values read as they would in the user's own session.
#pragma once

#include <string>
#include <vector>

#include "column_type.h"
#include "engine_api.h"

namespace shell {

class EngineText {
 public:
  EngineText() = default;
  ~EngineText();
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // Makes this the speller used by AppendCellText for values of `session`,
  // a connection to `db`; both must outlive it.
  bool Start(duckdb_database db, duckdb_connection session);

  // The spelling used by the process, or null before Start().
  static EngineText* Current();

  // Text of rows [0, count) of `vector`; NULL rows give empty texts.
  void SpellRows(const ColumnType& type, duckdb_vector vector, idx_t count,
                 std::vector<std::string>* out);
  // Text of one non-null cell, appended to `out`.
  void SpellCell(const ColumnType& type, duckdb_vector vector, idx_t row, std::string* out);

 private:
  void Cast(const ColumnType& type, std::vector<duckdb_value>& values,
            std::vector<std::string>* out);
  // Copies the session's settings that change how values read.
  void FollowSession();

  duckdb_client_context session_ = nullptr;
  duckdb_connection conn_ = nullptr;
  duckdb_client_context own_ = nullptr;
  duckdb_prepared_statement cast_ = nullptr;
};

}  // namespace shell
