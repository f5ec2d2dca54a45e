/*
 * Turns the engine's result chunks into cell text and picks the renderer for the mode in the
 * settings. ChunkRows wraps one chunk: its constructor fetches the column vectors and lets the
 * current engine spell whole columns of some types, and Text and Json then use those strings or
 * format the cell from its vector.
 */
#include "renderer.h"

#include "engine_text.h"

namespace shell {

ChunkRows::ChunkRows(const ResultShape& shape, duckdb_data_chunk chunk)
    : shape_(shape), size_(duckdb_data_chunk_get_size(chunk)) {
  vectors_.reserve(shape.types.size());
  for (idx_t i = 0; i < shape.types.size(); i++) {
    vectors_.push_back(duckdb_data_chunk_get_vector(chunk, i));
  }
  // One entry per column. An entry left empty makes Text and Json format that column's cells
  // themselves.
  spelled_.resize(shape.types.size());
  EngineText* engine = EngineText::Current();
  for (size_t i = 0; i < shape.types.size(); i++) {
    if (engine && SpelledByEngine(shape.types[i].id())) {
      engine->SpellRows(shape.types[i], vectors_[i], size_, &spelled_[i]);
    }
  }
}

void ChunkRows::Text(size_t col, idx_t row, std::string& out) const {
  if (!spelled_[col].empty()) {
    out += spelled_[col][row];
    return;
  }
  AppendCellText(out, shape_.types[col], vectors_[col], row);
}

void ChunkRows::Json(size_t col, idx_t row, std::string& out) const {
  const ColumnType& type = shape_.types[col];
  // Nested values are built member by member; scalars the engine spells
  // reuse the chunk's cast.
  if (spelled_[col].empty() || type.IsNested() || CellIsNull(vectors_[col], row)) {
    // A NULL takes this path too, so it is never written from the spelled text.
    AppendCellJson(out, type, vectors_[col], row);
    return;
  }
  AppendScalarJson(out, type, spelled_[col][row]);
}

namespace {

// trash: the statement runs and its rows are fetched, nothing is printed.
class TrashRenderer : public Renderer {
 public:
  void Begin(const ResultShape&) override {}
  void Rows(const ChunkRows&) override {}
  void End() override {}
};

}  // namespace

std::unique_ptr<Renderer> NewRenderer(const Settings& settings, Output& out) {
  switch (settings.mode) {
    case Mode::kDuckbox:
      return NewDuckboxRenderer(settings, out);
    case Mode::kBox:
    case Mode::kTable:
    case Mode::kMarkdown:
    case Mode::kColumn:
    case Mode::kLatex:
      return NewAlignedRenderer(settings, out);
    case Mode::kJson:
      return NewJsonRenderer(false, out);
    case Mode::kJsonLines:
      return NewJsonRenderer(true, out);
    case Mode::kLine:
      return NewLineRenderer(settings, out);
    case Mode::kHtml:
      return NewHtmlRenderer(settings, out);
    case Mode::kQuote:
    case Mode::kInsert:
      return NewSqlValuesRenderer(settings, out);
    case Mode::kTrash:
      return std::make_unique<TrashRenderer>();
    case Mode::kCsv:
    case Mode::kList:
    case Mode::kTabs:
    case Mode::kAscii:
    case Mode::kTcl:
      // These five share the delimited renderer returned below the switch. Without a default
      // label, a compiler can warn about a new Mode that has no case here.
      break;
  }
  return NewDelimitedRenderer(settings, out);
}

}  // namespace shell
