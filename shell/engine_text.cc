/*
 * Turns engine values into the engine's own text by packing them in one list, casting it to
 * VARCHAR[] and unpacking the strings. Start opens a private connection, prepares that cast once
 * and publishes the object through Current. SpellRows and SpellCell both build values with
 * CellValue and hand them to Cast, which first calls FollowSession to bring the private
 * connection's settings in line with the session's. The statement, the connection and both client
 * contexts live until the destructor.
 */
#include "engine_text.h"

#include <cstring>

#include "cell_text.h"
#include "engine_value.h"
#include "sql_text.h"
#include "vector_data.h"

namespace shell {
namespace {

// Set as the last step of a successful Start, so a half-started object is not published here.
EngineText* current = nullptr;

// The settings that change the text of a value: TIMESTAMPTZ and TIMETZ read
// in the session's time zone and calendar. A user's SET changes only the
// connection it ran on.
constexpr const char* kRenderSettings[] = {"TimeZone", "Calendar"};

// A setting's text on a connection; false when the setting is unknown (the
// time functions may not be loaded).
bool SettingText(duckdb_client_context context, const char* name, std::string* out) {
  duckdb_value value = duckdb_client_context_get_config_option(context, name, nullptr);
  if (!value) return false;
  char* text = duckdb_get_varchar(value);
  duckdb_destroy_value(&value);
  if (!text) return false;
  out->assign(text);
  duckdb_free(text);
  return true;
}

}  // namespace

EngineText::~EngineText() {
  // A later Start on another object may have replaced this one; its pointer must stay.
  if (current == this) current = nullptr;
  // The statement goes before the connection it was prepared on.
  if (cast_) duckdb_destroy_prepare(&cast_);
  if (own_) duckdb_destroy_client_context(&own_);
  if (conn_) duckdb_disconnect(&conn_);
  if (session_) duckdb_destroy_client_context(&session_);
}

bool EngineText::Start(duckdb_database db, duckdb_connection session) {
  if (duckdb_connect(db, &conn_) == DuckDBError) {
    conn_ = nullptr;
    return false;
  }
  duckdb_connection_get_client_context(session, &session_);
  duckdb_connection_get_client_context(conn_, &own_);
  // On failure the handles already obtained stay in their members, and the destructor releases
  // them.
  if (!session_ || !own_) return false;
  if (duckdb_prepare(conn_, "SELECT CAST($1 AS VARCHAR[])", &cast_) == DuckDBError) return false;
  current = this;
  return true;
}

EngineText* EngineText::Current() { return current; }

void EngineText::SpellRows(const ColumnType& type, duckdb_vector vector, idx_t count,
                           std::vector<std::string>* out) {
  std::vector<duckdb_value> values;
  values.reserve(count);
  for (idx_t r = 0; r < count; r++) values.push_back(CellValue(type, vector, r));
  Cast(type, values, out);
}

void EngineText::SpellCell(const ColumnType& type, duckdb_vector vector, idx_t row,
                           std::string* out) {
  // A batch of one: Cast sizes its output before anything can fail, so text[0] exists even when
  // the cast does not succeed.
  std::vector<duckdb_value> values{CellValue(type, vector, row)};
  std::vector<std::string> text;
  Cast(type, values, &text);
  *out += text[0];
}

void EngineText::Cast(const ColumnType& type, std::vector<duckdb_value>& values,
                      std::vector<std::string>* out) {
  // One text per value from the start: a failed step or a NULL item leaves its text empty and the
  // row positions intact.
  out->assign(values.size(), std::string());
  duckdb_value list = duckdb_create_list_value(type.handle(), values.data(), values.size());
  // The list keeps its own copies, so the inputs are released here, on the failure path too.
  for (auto& v : values) duckdb_destroy_value(&v);
  if (!list) return;
  FollowSession();
  duckdb_result result;
  // If binding fails nothing fills the result, yet it is still destroyed below; zeroing makes that
  // valid.
  std::memset(&result, 0, sizeof result);
  bool ok = duckdb_bind_value(cast_, 1, list) == DuckDBSuccess &&
            duckdb_execute_prepared(cast_, &result) == DuckDBSuccess;
  duckdb_destroy_value(&list);
  duckdb_data_chunk chunk = ok ? duckdb_fetch_chunk(result) : nullptr;
  if (chunk && duckdb_data_chunk_get_size(chunk) == 1) {
    duckdb_vector texts = duckdb_data_chunk_get_vector(chunk, 0);
    auto entry = LoadCell<duckdb_list_entry>(texts, 0);
    duckdb_vector items = duckdb_list_vector_get_child(texts);
    // The texts lie at entry.offset in the child vector, in the order the values went in.
    for (idx_t i = 0; i < entry.length && i < out->size(); i++) {
      if (!CellIsNull(items, entry.offset + i)) {
        (*out)[i] = std::string(StringCell(items, entry.offset + i));
      }
    }
  }
  if (chunk) duckdb_destroy_data_chunk(&chunk);
  duckdb_destroy_result(&result);
}

void EngineText::FollowSession() {
  std::string wanted;
  std::string have;
  for (const char* name : kRenderSettings) {
    if (!SettingText(session_, name, &wanted)) continue;
    // Skips the SET when both sides agree. With the session on Asia/Tokyo and this connection on
    // UTC, the SET runs once and later casts find them equal.
    if (SettingText(own_, name, &have) && have == wanted) continue;
    std::string sql = std::string("SET ") + name + " = " + SqlLiteral(wanted);
    duckdb_result result;
    std::memset(&result, 0, sizeof result);
    duckdb_query(conn_, sql.c_str(), &result);
    duckdb_destroy_result(&result);
  }
}

}  // namespace shell
