// EngineText: what the session decides about how values read. A
// TIMESTAMP WITH TIME ZONE is spelled in the session's TimeZone and Calendar,
// which a statement can change at any time (SET TimeZone = ...); the
// settings are read again before each chunk is rendered.
#pragma once

#include <string>

#include "engine/engine_api.h"

namespace shell {

class EngineText {
 public:
  EngineText() = default;
  ~EngineText();
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // Follows the settings of `session`, a connection to `db`; both must
  // outlive this object.
  bool Start(duckdb_database db, duckdb_connection session);

  // The one in use by the process, or null before Start().
  static EngineText* Current();

  // Reads the session's TimeZone and Calendar again.
  void Refresh();
  // The session's TimeZone ("UTC" when it cannot be read).
  const std::string& time_zone() const { return time_zone_; }
  // The session's Calendar ("gregorian" when it cannot be read).
  const std::string& calendar() const { return calendar_; }

 private:
  duckdb_client_context session_ = nullptr;
  std::string time_zone_ = "UTC";
  std::string calendar_ = "gregorian";
};

}  // namespace shell
