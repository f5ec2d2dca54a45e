// EXPLAIN results in every mode: each plan the engine returns, as the text it
// is, after a framed title naming which plan it is. EXPLAIN ANALYZE's profile
// carries its own title, so it is printed bare.
#include <string_view>

#include "render/renderer.h"

namespace shell {
namespace {

constexpr size_t kTitleWidth = 27;

std::string_view PlanTitle(std::string_view key) {
  if (key == "physical_plan") return "Physical Plan";
  if (key == "logical_plan") return "Unoptimized Logical Plan";
  if (key == "logical_opt") return "Optimized Logical Plan";
  return key;
}

void AppendRule(std::string& buf, const char* left, const char* right, size_t width) {
  buf += left;
  for (size_t i = 0; i < width; i++) buf += "─";
  buf += right;
}

// A double frame around the title centred in 27 cells (odd space right).
void AppendTitle(std::string& buf, std::string_view title) {
  size_t pad = title.size() < kTitleWidth ? kTitleWidth - title.size() : 0;
  AppendRule(buf, "\n┌", "┐\n", kTitleWidth + 2);
  AppendRule(buf, "│┌", "┐│\n", kTitleWidth);
  buf += "││";
  buf.append(pad / 2, ' ');
  buf += title;
  buf.append(pad - pad / 2, ' ');
  buf += "││\n";
  AppendRule(buf, "│└", "┘│\n", kTitleWidth);
  AppendRule(buf, "└", "┘\n", kTitleWidth + 2);
}

class ExplainRenderer : public Renderer {
 public:
  explicit ExplainRenderer(Output& out) : out_(out) {}

  void Begin(const ResultShape&) override {}

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    std::string key;
    for (idx_t r = 0; r < rows.size(); r++) {
      key.clear();
      if (!rows.Null(0, r)) rows.Text(0, r, key);
      if (key != "analyzed_plan") AppendTitle(buf, PlanTitle(key));
      if (!rows.Null(1, r)) rows.Text(1, r, buf);
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  Output& out_;
};

}  // namespace

bool IsExplainResult(const ResultShape& shape) {
  return shape.names.size() == 2 && shape.names[0] == "explain_key" &&
         shape.names[1] == "explain_value";
}

std::unique_ptr<Renderer> NewExplainRenderer(Output& out) {
  return std::make_unique<ExplainRenderer>(out);
}

}  // namespace shell
