// line: each row as "name = value" lines, names right-aligned to at least
// five bytes, rows apart by the row separator.
#include <algorithm>

#include "render/renderer.h"

namespace shell {
namespace {

class LineRenderer : public Renderer {
 public:
  LineRenderer(const Settings& settings, Output& out)
      : out_(out), null_(settings.NullText()), row_separator_(settings.row_separator) {}

  // Builds each label once, padded on the left so that the '=' signs line up. The names "id" and
  // "amount" give a width of 6, so "id" gets four spaces; "id" alone gets three, from the minimum
  // of 5.
  void Begin(const ResultShape& shape) override {
    size_t width = 5;
    for (const auto& name : shape.names) width = std::max(width, name.size());
    labels_.clear();
    for (const auto& name : shape.names) {
      labels_.push_back(std::string(width - name.size(), ' ') + name + " = ");
    }
    rows_ = 0;
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      // The count runs on across chunks, so the separator also falls between the last row of one
      // chunk and the first of the next, but not before the first row or after the last.
      if (rows_++) buf += row_separator_;
      for (size_t c = 0; c < labels_.size(); c++) {
        buf += labels_[c];
        if (rows.Null(c, r)) {
          buf += null_;
        } else {
          rows.Text(c, r, buf);
        }
        buf += '\n';
      }
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  Output& out_;
  std::string null_;
  std::string row_separator_;
  std::vector<std::string> labels_;
  uint64_t rows_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> NewLineRenderer(const Settings& settings, Output& out) {
  return std::make_unique<LineRenderer>(settings, out);
}

}  // namespace shell
