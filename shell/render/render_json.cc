// json (one array of row objects) and jsonlines (one object per line).
#include "render/renderer.h"

namespace shell {
namespace {

class JsonRenderer : public Renderer {
 public:
  JsonRenderer(bool lines, Output& out) : out_(out), lines_(lines) {}

  void Begin(const ResultShape& shape) override {
    // Member names are encoded once, with the brace or comma before them,
    // their quotes and colon.
    keys_.clear();
    for (const auto& name : shape.names) {
      std::string key(keys_.empty() ? "{" : ",");
      AppendJsonString(key, name);
      key += ':';
      keys_.push_back(std::move(key));
    }
    rows_ = 0;
    open_ = false;
  }

  void ChunkArrived() override {
    if (lines_ || open_) return;
    out_.buffer() += '[';
    open_ = true;
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      if (!lines_ && rows_ > 0) buf += ",\n";
      if (keys_.empty()) buf += '{';
      for (size_t c = 0; c < keys_.size(); c++) {
        buf += keys_[c];
        rows.Json(c, r, buf);
      }
      buf += lines_ ? "}\n" : "}";
      rows_++;
      out_.Flushed();
    }
  }

  void End() override {
    // An empty result is still one line: "[]" or, for jsonlines, a blank one.
    if (lines_) {
      if (rows_ == 0) out_.buffer() += '\n';
      return;
    }
    out_.buffer() += open_ ? "]\n" : "[]\n";
  }

 private:
  Output& out_;
  bool lines_;
  std::vector<std::string> keys_;
  uint64_t rows_ = 0;
  bool open_ = false;  // the opening bracket is out
};

}  // namespace

std::unique_ptr<Renderer> NewJsonRenderer(bool lines, Output& out) {
  return std::make_unique<JsonRenderer>(lines, out);
}

}  // namespace shell
