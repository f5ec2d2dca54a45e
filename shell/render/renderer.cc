/*
 * Links the engine's chunks to the renderers: ChunkRows takes the column vectors out of one chunk,
 * and NewRenderer maps the mode to the class that prints them. A renderer calls Null(), Text() and
 * Json() by column and row, and the text calls pair each vector with the type at the same index in
 * the ResultShape. An EXPLAIN result is not detected here; a caller tests IsExplainResult and
 * builds that renderer itself.
 */
#include "render/renderer.h"

#include "engine/engine_text.h"

namespace shell {

// Keeps a reference to `shape` and handles to vectors that the chunk owns, so both must outlive
// this object. The chunk needs at least as many columns as the shape has types.
ChunkRows::ChunkRows(const ResultShape& shape, duckdb_data_chunk chunk)
    : shape_(shape), size_(duckdb_data_chunk_get_size(chunk)) {
  vectors_.reserve(shape.types.size());
  for (idx_t i = 0; i < shape.types.size(); i++) {
    vectors_.push_back(duckdb_data_chunk_get_vector(chunk, i));
  }
  // A statement may have changed the session's time zone since the last chunk.
  if (EngineText* session = EngineText::Current()) session->Refresh();
}

void ChunkRows::Text(size_t col, idx_t row, std::string& out) const {
  AppendCellText(out, shape_.types[col], vectors_[col], row);
}

void ChunkRows::Json(size_t col, idx_t row, std::string& out) const {
  AppendCellJson(out, shape_.types[col], vectors_[col], row);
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

bool Materializes(Mode mode) {
  switch (mode) {
    case Mode::kDuckbox:
    case Mode::kBox:
    case Mode::kTable:
    case Mode::kColumn:
    case Mode::kMarkdown:
    case Mode::kLatex:
    case Mode::kTrash:
      return true;
    default:
      return false;
  }
}

// The streaming modes that need no class of their own break out of the switch and share the
// delimited renderer. With no default case, a compiler can warn when a new Mode is not handled.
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
      break;
  }
  return NewDelimitedRenderer(settings, out);
}

}  // namespace shell
