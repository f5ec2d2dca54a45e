// html: table rows (no <table> around them), one cell per line, text
// escaped; the header row of <th> cells only with headers on.
#include "render/renderer.h"

namespace shell {
namespace {

// One pass over the input, so the '&' of a replacement is not escaped again: a<b&c becomes
// a&lt;b&amp;c. UTF-8 sequences pass through whole, since none of their bytes equals one of the
// five ASCII characters.
void AppendEscaped(std::string& buf, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '<':
        buf += "&lt;";
        break;
      case '>':
        buf += "&gt;";
        break;
      case '&':
        buf += "&amp;";
        break;
      case '"':
        buf += "&quot;";
        break;
      case '\'':
        buf += "&#39;";
        break;
      default:
        buf += ch;
    }
  }
}

class HtmlRenderer : public Renderer {
 public:
  HtmlRenderer(const Settings& settings, Output& out)
      : out_(out), headers_(settings.headers), null_(settings.NullText()) {}

  void Begin(const ResultShape& shape) override {
    // Set before the early return because Rows() takes its cell count from here, with or without
    // headers.
    columns_ = shape.names.size();
    if (!headers_) return;
    std::string& buf = out_.buffer();
    buf += "<tr>";
    for (const auto& name : shape.names) {
      buf += "<th>";
      AppendEscaped(buf, name);
      buf += "</th>\n";
    }
    buf += "</tr>\n";
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      buf += "<tr>";
      for (size_t c = 0; c < columns_; c++) {
        buf += "<td>";
        if (rows.Null(c, r)) {
          // The NULL text is escaped like a value, so a '<' in it shows as text.
          AppendEscaped(buf, null_);
        } else {
          // Text() appends, so without the clear each cell would repeat the ones before it. As a
          // member, cell_ can reuse its storage from cell to cell.
          cell_.clear();
          rows.Text(c, r, cell_);
          AppendEscaped(buf, cell_);
        }
        buf += "</td>\n";
      }
      buf += "</tr>\n";
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  Output& out_;
  bool headers_;
  std::string null_;
  std::string cell_;
  size_t columns_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> NewHtmlRenderer(const Settings& settings, Output& out) {
  return std::make_unique<HtmlRenderer>(settings, out);
}

}  // namespace shell
