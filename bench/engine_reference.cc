// The floor for a warm call: one long-lived engine in this process answers
// duckdb.query_json over the service's own framed protocol, with no child
// process at all. scripts/run-benchmarks sets the service's figures beside
// it.
//   engine_reference SOCKET
// Serves until killed; one thread per connection, one engine connection
// each.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/json.h"
#include "engine/engine_api.h"
#include "ipc/frame.h"

extern "C" {
idx_t duckdb_row_count(duckdb_result* result);
bool duckdb_value_is_null(duckdb_result* result, idx_t col, idx_t row);
char* duckdb_value_varchar(duckdb_result* result, idx_t col, idx_t row);
}

namespace {

// Relies on the order of the engine's type enum: TINYINT to DOUBLE takes in the signed and
// unsigned integers and FLOAT, while the two 128-bit types lie outside that range. Types it
// rejects, such as DECIMAL, are printed as quoted strings.
bool IsNumber(duckdb_type t) {
  return (t >= DUCKDB_TYPE_TINYINT && t <= DUCKDB_TYPE_DOUBLE) || t == DUCKDB_TYPE_HUGEINT ||
         t == DUCKDB_TYPE_UHUGEINT;
}

// The rows as the program's json mode prints simple values.
std::string QueryJson(duckdb_connection conn, const std::string& sql) {
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  std::string out;
  if (duckdb_query(conn, sql.c_str(), &result) == DuckDBError) {
    out = "{\"exit\":1,\"stderr\":";
    // The message belongs to the result, so it is copied into out before the result is destroyed.
    brintel::json::AppendString(out, std::string("Error: ") + duckdb_result_error(&result));
    out += ",\"stdout\":\"\",\"truncated\":false}";
    duckdb_destroy_result(&result);
    return out;
  }
  // The array is built by hand: SELECT 42 AS a gives [{"a":42}], and a query with no rows gives
  // [].
  const idx_t cols = duckdb_column_count(&result), rows = duckdb_row_count(&result);
  out = "[";
  for (idx_t r = 0; r < rows; ++r) {
    out += r ? ",{" : "{";
    for (idx_t c = 0; c < cols; ++c) {
      if (c) out += ',';
      brintel::json::AppendString(out, duckdb_column_name(&result, c));
      out += ':';
      // Null is tested first, since it is written as a bare null and has no text to fetch or free.
      if (duckdb_value_is_null(&result, c, r)) {
        out += "null";
        continue;
      }
      char* text = duckdb_value_varchar(&result, c, r);
      if (IsNumber(duckdb_column_type(&result, c))) {
        out += text;
      } else {
        brintel::json::AppendString(out, text);
      }
      // The engine allocates this text for the caller, so it is freed for each non-null cell.
      duckdb_free(text);
    }
    out += '}';
  }
  out += ']';
  duckdb_destroy_result(&result);
  return out;
}

void Serve(int fd, duckdb_database db) {
  duckdb_connection conn;
  if (duckdb_connect(db, &conn) == DuckDBError) return;
  for (;;) {
    auto req = brintel::ipc::ReadFrame(fd);
    if (!req.ok()) break;
    // Starts empty for each frame, so a payload without a usable sql member runs an empty query,
    // not the previous one. If sql is repeated, the last string wins.
    std::string sql;
    if (auto members = brintel::json::DecodeObject(req->Payload); members.ok()) {
      for (const auto& m : *members) {
        auto text = brintel::json::DecodeString(m.raw);
        if (m.name == "sql" && text.ok()) sql = *text;
      }
    }
    brintel::ipc::Envelope answer;
    answer.Type = "reply";
    answer.ReqID = req->ReqID;
    answer.Payload = QueryJson(conn, sql);
    if (brintel::ipc::WriteFrame(fd, answer)) break;
  }
  duckdb_disconnect(&conn);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_reference SOCKET\n");
    return 2;
  }
  duckdb_database db;
  if (duckdb_open_ext(nullptr, &db, nullptr, nullptr) == DuckDBError) return 1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zero from addr{} still ends the
  // path.
  std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  // A socket file left by an earlier run would make bind fail.
  unlink(argv[1]);
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(lfd, 128) != 0) {
    std::perror("engine_reference: listen");
    return 1;
  }
  std::fprintf(stderr, "engine_reference: listening on %s\n", argv[1]);
  for (;;) {
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    // The thread gets its own copy of the database handle, and main never leaves this loop, so db
    // stays open under the detached threads.
    if (fd >= 0) std::thread(Serve, fd, db).detach();
  }
}
