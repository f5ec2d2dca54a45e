/*
 * Keeps the chunks of the last result for later use, up to a memory cap. A ResultKeeper owns the
 * chunks as they arrive and adds up their estimated size; past the cap it frees them all and
 * refuses the rest. LastResult::Keep then moves them into a shared KeptResult, so a reader that
 * got one from Get can go on using it after a later Keep or Clear.
 */
#include "session/last_result.h"

#include <algorithm>

#include "values/cell_text.h"

namespace shell {
namespace {

// The heap bytes of the strings of a string vector's first `rows` rows.
size_t HeapBytes(duckdb_vector vector, idx_t rows) {
  size_t bytes = 0;
  for (idx_t r = 0; r < rows; r++) {
    if (CellIsNull(vector, r)) continue;
    size_t length = StringCell(vector, r).size();
    // Strings of up to 12 bytes sit inside the 16-byte string entry and take no heap.
    if (length > 12) bytes += length;
  }
  return bytes;
}

// A VARIANT vector is a struct of a key list, a child list, a value list
// and a data blob per row.
size_t VariantBytes(duckdb_vector vector, idx_t rows) {
  duckdb_vector keys = duckdb_struct_vector_get_child(vector, 0);
  duckdb_vector data = duckdb_struct_vector_get_child(vector, 3);
  // Counts one 16-byte entry per row for each of the four members, so 100 rows come to 6400 bytes
  // before the blobs' heap.
  size_t bytes = rows * 4 * 16 + HeapBytes(data, rows);
  idx_t key_count = duckdb_list_vector_get_size(keys);
  bytes += key_count * 16 + HeapBytes(duckdb_list_vector_get_child(keys), key_count);
  for (idx_t member : {1, 2}) {
    bytes += duckdb_list_vector_get_size(duckdb_struct_vector_get_child(vector, member)) * 8;
  }
  return bytes;
}

// The bytes of a vector of `type` holding `rows` values, room for
// `capacity` of them.
size_t VectorBytes(const ColumnType& type, duckdb_vector vector, idx_t rows, idx_t capacity) {
  size_t bytes = capacity / 8;  // validity
  const TypeTraits& storage = TraitsOf(type.storage(), type.IsJson());
  bytes += capacity * storage.bytes;
  if (storage.heap) bytes += HeapBytes(vector, rows);
  const auto& children = type.children();
  switch (type.id()) {
    case DUCKDB_TYPE_LIST: {
      // The child holds the elements of all rows together, so its own size serves as both row
      // count and capacity.
      idx_t n = duckdb_list_vector_get_size(vector);
      return bytes + VectorBytes(children[0], duckdb_list_vector_get_child(vector), n, n);
    }
    case DUCKDB_TYPE_MAP: {
      idx_t n = duckdb_list_vector_get_size(vector);
      duckdb_vector pairs = duckdb_list_vector_get_child(vector);
      return bytes + VectorBytes(children[0], duckdb_struct_vector_get_child(pairs, 0), n, n) +
             VectorBytes(children[1], duckdb_struct_vector_get_child(pairs, 1), n, n);
    }
    case DUCKDB_TYPE_ARRAY: {
      // For arrays of 3 with 10 rows and a capacity of 2048, the child has 30 values and room for
      // 6144.
      idx_t n = rows * type.array_size();
      idx_t room = capacity * type.array_size();
      return bytes + VectorBytes(children[0], duckdb_array_vector_get_child(vector), n, room);
    }
    case DUCKDB_TYPE_STRUCT:
      for (size_t i = 0; i < children.size(); i++) {
        bytes +=
            VectorBytes(children[i], duckdb_struct_vector_get_child(vector, i), rows, capacity);
      }
      return bytes;
    case DUCKDB_TYPE_UNION:
      // The tag is the struct's first member.
      bytes += capacity;
      // The tag takes child 0, so member i is child i + 1.
      for (size_t i = 0; i < children.size(); i++) {
        bytes +=
            VectorBytes(children[i], duckdb_struct_vector_get_child(vector, i + 1), rows, capacity);
      }
      return bytes;
    case DUCKDB_TYPE_VARIANT:
      return bytes + VariantBytes(vector, rows);
    default:
      return bytes;
  }
}

}  // namespace

size_t ChunkBytes(const ResultShape& shape, duckdb_data_chunk chunk) {
  idx_t rows = duckdb_data_chunk_get_size(chunk);
  // A chunk of 10 rows still occupies full vectors, so the fixed-size part is counted for the
  // whole vector size.
  idx_t capacity = std::max(rows, duckdb_vector_size());
  size_t bytes = 0;
  for (size_t c = 0; c < shape.types.size(); c++) {
    bytes += VectorBytes(shape.types[c], duckdb_data_chunk_get_vector(chunk, c), rows, capacity);
  }
  return bytes;
}

KeptResult::~KeptResult() {
  for (duckdb_data_chunk& chunk : chunks) duckdb_destroy_data_chunk(&chunk);
}

ResultKeeper::~ResultKeeper() { Drop(); }

void ResultKeeper::Drop() {
  for (duckdb_data_chunk& chunk : chunks_) duckdb_destroy_data_chunk(&chunk);
  chunks_.clear();
}

void ResultKeeper::Add(const ResultShape& shape, duckdb_data_chunk chunk) {
  // Add owns the chunk from the call on, so one that is not kept is destroyed here.
  if (too_large_ || duckdb_data_chunk_get_size(chunk) == 0) {
    duckdb_destroy_data_chunk(&chunk);
    return;
  }
  // Stored before the size check, so that Drop frees this chunk along with the others.
  chunks_.push_back(chunk);
  bytes_ += ChunkBytes(shape, chunk);
  if (bytes_ > cap_) {
    too_large_ = true;
    Drop();
  }
}

std::vector<duckdb_data_chunk> ResultKeeper::TakeChunks() {
  std::vector<duckdb_data_chunk> out;
  // Leaves the keeper empty, so its destructor does not free chunks that now belong to the taker.
  out.swap(chunks_);
  return out;
}

void LastResult::Keep(ResultShape shape, ResultKeeper& keeper, bool plan) {
  // A result that is too large also removes the previous one, so Get cannot answer with an older
  // result as if it were the last.
  too_large_ = keeper.too_large();
  if (too_large_) {
    kept_.reset();
    return;
  }
  auto kept = std::make_shared<KeptResult>();
  kept->shape = std::move(shape);
  kept->chunks = keeper.TakeChunks();
  kept->plan = plan;
  kept_ = std::move(kept);
}

std::shared_ptr<const KeptResult> LastResult::Get(std::string* why) const {
  if (kept_) return kept_;
  if (too_large_) {
    *why = "the result was not kept: it is larger than " + std::to_string(kLastResultCap >> 20) +
           " MiB, the most this program keeps";
  } else {
    *why = "no result available";
  }
  return nullptr;
}

void LastResult::Clear() {
  kept_.reset();
  // Without this, Get would go on blaming the size after a Clear.
  too_large_ = false;
}

}  // namespace shell
