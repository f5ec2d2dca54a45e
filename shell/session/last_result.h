// The last result a materialising mode printed (duckbox, box, table,
// column, markdown, latex, trash), kept as the engine's own chunks so that
// `.last` prints it again without limits and the table `_` reads it back in
// SQL with its exact types. Streaming modes and failed statements leave it.
//
// Memory stays bounded: a result is kept only while its chunks take at most
// kLastResultCap bytes; a larger one is dropped as it passes the cap and
// leaves "too large to keep" in its place, so duckbox still prints any
// number of rows in bounded memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "render/renderer.h"

namespace shell {

// The most chunk memory a kept result may take.
constexpr size_t kLastResultCap = size_t{8} << 20;

// A result whose chunks are kept; immutable once made, shared by the
// statements that read it, so a statement reading `_` while it replaces the
// last result still reads the old one until it ends.
struct KeptResult {
  KeptResult() = default;
  ~KeptResult();
  KeptResult(const KeptResult&) = delete;
  KeptResult& operator=(const KeptResult&) = delete;

  ResultShape shape;
  std::vector<duckdb_data_chunk> chunks;  // owned, none empty
  // An EXPLAIN result: `_` reads it, `.last` prints nothing for it.
  bool plan = false;
};

// Collects the chunks of one result as they are fetched, up to a cap.
class ResultKeeper {
 public:
  explicit ResultKeeper(size_t cap = kLastResultCap) : cap_(cap) {}
  ~ResultKeeper();
  ResultKeeper(const ResultKeeper&) = delete;
  ResultKeeper& operator=(const ResultKeeper&) = delete;

  // Takes ownership of `chunk`, a chunk of a result shaped as `shape`.
  void Add(const ResultShape& shape, duckdb_data_chunk chunk);
  bool too_large() const { return too_large_; }
  // Hands over the chunks collected (none once too large).
  std::vector<duckdb_data_chunk> TakeChunks();

 private:
  void Drop();

  size_t cap_;
  size_t bytes_ = 0;
  bool too_large_ = false;
  std::vector<duckdb_data_chunk> chunks_;
};

class LastResult {
 public:
  // Replaces the last result by a finished one.
  void Keep(ResultShape shape, ResultKeeper& keeper, bool plan = false);
  // The result, or null with the reason in `why` ("no result available").
  std::shared_ptr<const KeptResult> Get(std::string* why) const;
  // Forgets the result; done before the database that made it closes.
  void Clear();

 private:
  std::shared_ptr<const KeptResult> kept_;
  bool too_large_ = false;
};

// Bytes the vectors of `chunk` take, strings and nested members included.
size_t ChunkBytes(const ResultShape& shape, duckdb_data_chunk chunk);

// Makes `_` name the last result in SQL on `conn` of `db`: a table function
// reading `last` (which must outlive the database), reached through a
// replacement scan for the name `_`.
bool RegisterLastResultTable(duckdb_database db, duckdb_connection conn, const LastResult* last,
                             std::string* error);

}  // namespace shell
