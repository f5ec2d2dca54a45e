/*
 * Keeps an engine's capped settings within a share that can change while queries run. Configure or
 * Statements puts the settings from Take on an engine; Attach, called once they are in force,
 * notes how the engine shows them and starts the listener thread if there is a channel. From then
 * on Check, on the caller's thread, and listen, on its own, both read the channel and call
 * converge, which moves each capped setting to the lower of share and own. The two threads meet
 * under mu_.
 */
#include "session/engine_share.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "text/sql_text.h"

namespace shell {
namespace {

constexpr std::string_view kCappedNames[] = {"memory_limit", "threads", "max_temp_directory_size"};

bool IsCapped(std::string_view name) {
  return std::find(std::begin(kCappedNames), std::end(kCappedNames), name) !=
         std::end(kCappedNames);
}

// A count or a size as the service writes it ("4", "1024MiB") or as the
// engine shows one ("3.7 GiB", "512 bytes"); none for other text (such as
// "90% of available disk space").
std::optional<uint64_t> ParseAmount(std::string_view text) {
  // Leading digits and dots are the number; the rest, lowercased and without spaces, is the unit.
  // "3.7 GiB" gives 3.7 and "gib", so the result is 3972844748.
  size_t i = 0;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) {
    ++i;
  }
  if (i == 0) return std::nullopt;
  const double number = std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
  std::string unit;
  for (char c : text.substr(i)) {
    if (c != ' ') unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"", 1},         {"b", 1},        {"bytes", 1},    {"kb", 1e3},     {"mb", 1e6},
      {"gb", 1e9},     {"tb", 1e12},    {"pb", 1e15},    {"kib", 0x1p10}, {"mib", 0x1p20},
      {"gib", 0x1p30}, {"tib", 0x1p40}, {"pib", 0x1p50},
  };
  for (const auto& [name, factor] : kUnits) {
    if (unit == name) {
      const double v = std::floor(number * factor);
      // Keeps the cast within uint64_t, and leaves UINT64_MAX free to mean "no amount" in the
      // callers.
      if (v >= 0x1p63) return std::nullopt;
      return static_cast<uint64_t>(v);
    }
  }
  return std::nullopt;
}

// The SET's value: a count for threads, bytes for the sizes.
std::string ValueText(const std::string& name, uint64_t value) {
  // A share of "1024MiB" is sent as "1073741824B", so no rounding is added on the way.
  return name == "threads" ? std::to_string(value) : std::to_string(value) + "B";
}

// Runs one statement; the engine's message on failure.
std::optional<std::string> RunOne(duckdb_connection conn, const std::string& sql) {
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  std::optional<std::string> failure;
  if (duckdb_query(conn, sql.c_str(), &result) == DuckDBError) {
    const char* error = duckdb_result_error(&result);
    failure = error ? error : "unknown error";
  }
  // The error text belongs to the result, so it is copied into failure before this.
  duckdb_destroy_result(&result);
  return failure;
}

// The engine's text of a setting, read on `conn` without a query.
std::string Shown(duckdb_connection conn, const std::string& name) {
  duckdb_client_context context = nullptr;
  duckdb_connection_get_client_context(conn, &context);
  if (!context) return "";
  std::string text;
  if (duckdb_value value =
          duckdb_client_context_get_config_option(context, name.c_str(), nullptr)) {
    if (char* s = duckdb_get_varchar(value)) {
      text = s;
      duckdb_free(s);
    }
    duckdb_destroy_value(&value);
  }
  duckdb_destroy_client_context(&context);
  return text;
}

}  // namespace

ShareKeeper::~ShareKeeper() {
  // The listener uses the lock, the channel and the control connection, so it is woken through
  // stop_ and joined before any of them goes away.
  if (listener_.joinable()) {
    uint64_t one = 1;
    if (write(stop_, &one, sizeof one) < 0) {
      // A fresh eventfd cannot overflow.
    }
    listener_.join();
  }
  Detach();
  if (stop_ >= 0) close(stop_);
  if (channel_ >= 0) close(channel_);
}

void ShareKeeper::Take(EngineShare share) {
  // Takes no lock, so it has to run before Attach starts the listener.
  settings_ = std::move(share.settings);
  channel_ = share.channel;
  // Read by whichever thread looks first, never waiting for more.
  if (channel_ >= 0) fcntl(channel_, F_SETFL, fcntl(channel_, F_GETFL) | O_NONBLOCK);
  for (const auto& [name, value] : settings_) {
    if (!IsCapped(name)) continue;
    capped c;
    c.name = name;
    // A value without a readable amount gets a share that no shown amount can exceed, and
    // current() passes its text on unchanged.
    c.share = ParseAmount(value).value_or(UINT64_MAX);
    c.applied = c.share;
    capped_.push_back(c);
  }
}

std::vector<std::pair<std::string, std::string>> ShareKeeper::current() const {
  std::vector<std::pair<std::string, std::string>> now = settings_;
  for (auto& [name, value] : now) {
    for (const capped& c : capped_) {
      if (c.name == name && c.share != UINT64_MAX) value = ValueText(name, target(c));
    }
  }
  return now;
}

void ShareKeeper::Configure(duckdb_config config) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [name, value] : current()) {
    duckdb_set_config(config, name.c_str(), value.c_str());
  }
  // Noting the targets as applied keeps converge from sending them a second time.
  for (capped& c : capped_) c.applied = target(c);
}

std::string ShareKeeper::Statements() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string sql;
  for (const auto& [name, value] : current())
    sql += "SET GLOBAL " + name + " = " + SqlLiteral(value) + "; ";
  // The targets count as applied from here on, so the caller has to run the returned text.
  for (capped& c : capped_) c.applied = target(c);
  return sql;
}

void ShareKeeper::Attach(duckdb_database db, duckdb_connection conn) {
  if (!active()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    db_ = db;
    conn_ = conn;
    // The baseline for Check. Read before the settings were in force, it would make their arrival
    // look like a SET by the caller.
    for (capped& c : capped_) c.shown = Shown(conn, c.name);
  }
  // The thread is started once and goes on after Detach, so it also serves an engine attached
  // later.
  if (channel_ >= 0 && !listener_.joinable()) {
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ >= 0) listener_ = std::thread([this] { listen(); });
  }
}

void ShareKeeper::Detach() {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the control connection is the keeper's to close; db_ and conn_ are just forgotten.
  if (control_) duckdb_disconnect(&control_);
  control_ = nullptr;
  db_ = nullptr;
  conn_ = nullptr;
}

bool ShareKeeper::setLocked(duckdb_connection conn, capped& c, uint64_t value) {
  std::optional<std::string> failure =
      RunOne(conn, "SET GLOBAL " + c.name + " = " + SqlLiteral(ValueText(c.name, value)));
  if (failure) {
    // A locked configuration (safe mode) takes no new value: the share it
    // started with stays.
    if (failure->find("locked") != std::string::npos) c.applied = value;
    return false;
  }
  c.applied = value;
  // Read back so that the next Check does not take this change for the caller's.
  c.shown = Shown(conn, c.name);
  return true;
}

void ShareKeeper::Check(bool may_have_set) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_) return;
  // Comes first, so that the caller's value is measured against the newest share.
  readChannel();
  for (capped& c : capped_) {
    if (!may_have_set) break;
    const std::string shown = Shown(conn_, c.name);
    if (shown == c.shown) continue;
    const uint64_t now = ParseAmount(shown).value_or(UINT64_MAX);
    // The engine shows sizes rounded down, so a value shown above the share
    // is above it.
    if (now > c.share) {
      // Going past the share also drops an earlier lower value. With a share of 4 threads and own
      // at 2, a caller's SET to 8 clears own and puts 4 in force.
      c.own = UINT64_MAX;
      setLocked(conn_, c, c.share);
    } else {
      // A value at or below the share becomes a ceiling of its own: with own at 2, a share that
      // grows from 4 to 8 still gives a target of 2.
      c.own = now;
      c.applied = now;
      c.shown = shown;
    }
  }
  converge(conn_);
}

void ShareKeeper::readChannel() {
  while (channel_ >= 0) {
    char buffer[4096];
    const ssize_t n = read(channel_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      // The call is ending: no more shares come.
      close(channel_);
      channel_ = -1;
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  // Whole updates in order; the last one counts.
  for (size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
    // An empty line ends an update. From "threads=2\n\nthre" this takes "threads=2\n" and leaves
    // "thre" in pending_ until the rest arrives.
    takeUpdate(std::string_view(pending_).substr(0, end + 1));
    pending_.erase(0, end + 2);
  }
}

void ShareKeeper::takeUpdate(std::string_view update) {
  while (!update.empty()) {
    const size_t nl = update.find('\n');
    const std::string_view line = update.substr(0, nl);
    update.remove_prefix(nl == std::string_view::npos ? update.size() : nl + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Names that are not capped match nothing, and an unreadable amount leaves the share as it
    // was.
    for (capped& c : capped_) {
      if (c.name == line.substr(0, eq))
        c.share = ParseAmount(line.substr(eq + 1)).value_or(c.share);
    }
  }
}

bool ShareKeeper::converge(duckdb_connection via) {
  // With no engine attached, a new share only waits in capped_ for the next Configure or
  // Statements.
  if (!db_) return true;
  bool done = true;
  for (capped& c : capped_) {
    const uint64_t want = target(c);
    if (want == c.applied) continue;
    // The listener passes null because the caller's connection may be busy with a query.
    if (!via) {
      if (!control_ && duckdb_connect(db_, &control_) == DuckDBError) {
        control_ = nullptr;
        return false;
      }
      via = control_;
    }
    if (setLocked(via, c, want)) continue;
    if (c.applied == want) continue;  // locked: nothing more to do
    // Memory still held: halfway down now, the rest on a later try.
    if (want < c.applied) setLocked(via, c, want + (c.applied - want) / 2);
    // Stays false after a half step that worked, such as 8 GiB to 6 GiB on the way to 4 GiB, so
    // the listener tries again from 6.
    done = false;
  }
  return done;
}

void ShareKeeper::listen() {
  bool settled = true;
  for (;;) {
    int channel;
    {
      std::lock_guard<std::mutex> lock(mu_);
      channel = channel_;
    }
    // Once the channel has ended its descriptor is -1, which poll ignores, leaving stop_ as the
    // only one that can wake the thread.
    pollfd fds[2] = {{stop_, POLLIN, 0}, {channel, POLLIN, 0}};
    // Until every setting is where the share says, try again shortly.
    if (poll(fds, 2, settled ? -1 : 50) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    std::lock_guard<std::mutex> lock(mu_);
    readChannel();
    settled = converge(nullptr);
  }
}

}  // namespace shell
