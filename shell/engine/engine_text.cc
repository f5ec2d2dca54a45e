#include "engine/engine_text.h"

namespace shell {
namespace {

EngineText* current = nullptr;

// Leaves `out` as it is when the setting cannot be read (the time functions
// may be missing).
void ReadSetting(duckdb_client_context context, const char* name, std::string* out) {
  duckdb_value value = duckdb_client_context_get_config_option(context, name, nullptr);
  if (!value) return;
  char* text = duckdb_get_varchar(value);
  duckdb_destroy_value(&value);
  if (!text) return;
  if (*out != text) out->assign(text);
  duckdb_free(text);
}

}  // namespace

EngineText::~EngineText() {
  if (current == this) current = nullptr;
  if (session_) duckdb_destroy_client_context(&session_);
}

bool EngineText::Start(duckdb_database, duckdb_connection session) {
  duckdb_connection_get_client_context(session, &session_);
  if (!session_) return false;
  current = this;
  Refresh();
  return true;
}

EngineText* EngineText::Current() { return current; }

void EngineText::Refresh() {
  ReadSetting(session_, "TimeZone", &time_zone_);
  ReadSetting(session_, "Calendar", &calendar_);
}

}  // namespace shell
