// Renderer: prints one result. The streaming renderers write each chunk as it
// arrives; the aligned ones (box, table, markdown, column, latex) keep the
// rows' text until End() because every row decides the column widths, and
// duckbox keeps the rows it may show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/column_type.h"
#include "output/output.h"
#include "output/settings.h"
#include "values/cell_text.h"

namespace shell {

struct ResultShape {
  std::vector<std::string> names;
  std::vector<ColumnType> types;
};

// The vectors of one chunk, read cell by cell. Text is the engine's VARCHAR
// cast of the value; Json is the value as JSON (see cell_text.h for both).
class ChunkRows {
 public:
  ChunkRows(const ResultShape& shape, duckdb_data_chunk chunk);
  idx_t size() const { return size_; }
  bool Null(size_t col, idx_t row) const { return CellIsNull(vectors_[col], row); }
  void Text(size_t col, idx_t row, std::string& out) const;
  void Json(size_t col, idx_t row, std::string& out) const;

 private:
  const ResultShape& shape_;
  std::vector<duckdb_vector> vectors_;
  idx_t size_;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Begin(const ResultShape& shape) = 0;
  // A chunk arrived: what a renderer prints then stays even when spelling
  // the chunk's values fails (json's opening bracket).
  virtual void ChunkArrived() {}
  virtual void Rows(const ChunkRows& rows) = 0;
  virtual void End() = 0;
};

std::unique_ptr<Renderer> NewRenderer(const Settings& settings, Output& out);

// The modes that hold the whole result before printing (and trash); their
// results become the last result, which .last and the table `_` read.
bool Materializes(Mode mode);

// Per-mode constructors, each in its own file.
std::unique_ptr<Renderer> NewDelimitedRenderer(const Settings& settings, Output& out);
std::unique_ptr<Renderer> NewJsonRenderer(bool lines, Output& out);
std::unique_ptr<Renderer> NewLineRenderer(const Settings& settings, Output& out);
std::unique_ptr<Renderer> NewHtmlRenderer(const Settings& settings, Output& out);
std::unique_ptr<Renderer> NewAlignedRenderer(const Settings& settings, Output& out);
std::unique_ptr<Renderer> NewDuckboxRenderer(const Settings& settings, Output& out);
std::unique_ptr<Renderer> NewSqlValuesRenderer(const Settings& settings, Output& out);

// An EXPLAIN statement's result (columns explain_key, explain_value) prints
// its plans as text, whatever the mode.
bool IsExplainResult(const ResultShape& shape);
std::unique_ptr<Renderer> NewExplainRenderer(Output& out);

}  // namespace shell
