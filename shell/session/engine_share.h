// The part of the service's budget one run may use: engine settings the
// service gives the run (memory_limit, threads, max_temp_directory_size, ...)
// and a channel on which it sends new ones while the run goes on.
//
// The keeper applies them to every engine the run opens, before any of the
// caller's SQL: in the open's configuration, or by SET statements on an
// engine that is already open. The capped settings (memory_limit, threads,
// max_temp_directory_size) stay within the share: a caller's statement may
// lower one (and the lower value then stays, while the share allows it),
// but one that raises one past the share, or resets it to the engine's
// default, finds it set back once the statement ends. Shares that arrive on
// the channel are applied at once, by a thread of the keeper's with a
// connection of its own, also while a query runs; an engine that cannot yet
// give memory back to a smaller limit is stepped down towards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_api.h"

namespace shell {

struct EngineShare {
  std::vector<std::pair<std::string, std::string>> settings;  // name, value, in order
  int channel = -1;  // the share channel's read end; -1: none
  bool empty() const { return settings.empty() && channel < 0; }
};

class ShareKeeper {
 public:
  ShareKeeper() = default;
  ~ShareKeeper();
  ShareKeeper(const ShareKeeper&) = delete;
  ShareKeeper& operator=(const ShareKeeper&) = delete;

  // Takes the run's share (and its channel, which the keeper closes).
  void Take(EngineShare share);
  bool active() const { return !settings_.empty(); }

  // Sets the settings in the configuration of an engine about to open.
  void Configure(duckdb_config config);
  // The statements that set them on an engine already open, to be run
  // before any of the caller's.
  std::string Statements();
  // Watches the open engine `db` whose connection for the caller is `conn`
  // (once its settings are in force), until Detach.
  void Attach(duckdb_database db, duckdb_connection conn);
  void Detach();
  // After each statement of the caller's on the attached connection: takes
  // the shares that came meanwhile and, when the statement `may_have_set`
  // settings, sets back a capped one it raised past the share.
  void Check(bool may_have_set);

 private:
  struct capped {
    std::string name;
    uint64_t share = 0;         // the service's value
    uint64_t own = UINT64_MAX;  // a lower value the caller set
    uint64_t applied = 0;       // what the engine was last told
    std::string shown;          // the engine's text of it then
  };
  static uint64_t target(const capped& c) { return std::min(c.share, c.own); }
  std::string readShown(const std::string& name);
  bool setLocked(duckdb_connection conn, capped& c, uint64_t value);
  // The settings with each capped one at its target; under mu_.
  std::vector<std::pair<std::string, std::string>> current() const;
  // Takes what the channel holds, without waiting; under mu_.
  void readChannel();
  void takeUpdate(std::string_view update);
  void listen();
  // Tells the engine each capped setting's target, through `via` (null:
  // the keeper's own connection); true when each is there. Under mu_.
  bool converge(duckdb_connection via);

  std::vector<std::pair<std::string, std::string>> settings_;
  std::mutex mu_;
  std::vector<capped> capped_;
  duckdb_database db_ = nullptr;
  duckdb_connection conn_ = nullptr;     // the caller's
  duckdb_connection control_ = nullptr;  // the keeper's own, made when first needed
  int channel_ = -1;                     // -1 once it has ended
  std::string pending_;                  // the part of an update read so far
  int stop_ = -1;                        // eventfd: the keeper ends
  std::thread listener_;
};

}  // namespace shell
