#include "cards/catalog_cards.h"

#include <algorithm>
#include <cctype>

#include "render/number_style.h"
#include "text/text_width.h"

namespace shell {
namespace {

constexpr const char* kRule = "─";

std::string Repeat(const char* piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += piece;
  return out;
}

// `text` centred in `width` cells, the odd space on the right.
std::string Centred(const std::string& text, size_t width, const char* fill = " ") {
  size_t w = DisplayWidth(text);
  size_t pad = width > w ? width - w : 0;
  return Repeat(fill, pad / 2) + text + Repeat(fill, pad - pad / 2);
}

std::string PaddedRight(const std::string& text, size_t width) {
  size_t w = DisplayWidth(text);
  return text + std::string(width > w ? width - w : 0, ' ');
}

// Lines per column of a card before its columns are laid out side by side.
constexpr size_t kLinesPerColumn = 20;
// Blank cells between columns laid side by side, and the fewest cells a
// shrunk type keeps.
constexpr size_t kColumnGap = 4;
constexpr size_t kShrunkWidth = 5;

// `text` cut to `width` cells, the last one an ellipsis when cut.
std::string Fitted(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  if (width == 0) return "";
  std::string out;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) {
      len++;
    }
    size_t w = DisplayWidth(std::string_view(text).substr(i, len));
    if (used + w > width - 1) break;
    out.append(text, i, len);
    used += w;
    i += len;
  }
  return out + "…";
}

std::string RowCount(uint64_t rows) {
  // Counts that round to a million or more are said in words.
  if (rows >= 995000) {
    if (auto words = NumberInWords(std::to_string(std::max<uint64_t>(rows, 1000000)), {})) {
      return *words + " rows";
    }
  }
  return std::to_string(rows) + " rows";  // "1 rows" too
}

// `text` painted as `e`, or as it is without `paint`.
std::string Painted(const Highlight* paint, HighlightElement e, std::string_view text) {
  return paint ? paint->Paint(e, text) : std::string(text);
}

// A card as lines of equal width, at most `max_width` cells wide. Over 20
// columns go side by side, as many per line as the width allows. With
// `paint`, the frame is one part, each name, type and count another.
std::vector<std::string> CardLines(const Card& card, size_t max_width,
                                   const Highlight* paint = nullptr) {
  HighlightElement frame =
      card.view ? HighlightElement::kViewLayout : HighlightElement::kTableLayout;
  auto layout = [&](std::string_view text) { return Painted(paint, frame, text); };
  // A centred text between the frame's sides.
  auto centred = [&](const std::string& text, size_t width, HighlightElement e) {
    size_t w = DisplayWidth(text);
    size_t pad = width > w ? width - w : 0;
    return layout("│ " + std::string(pad / 2, ' ')) + Painted(paint, e, text) +
           layout(std::string(pad - pad / 2, ' ') + " │");
  };
  size_t inner_limit = max_width > 4 ? max_width - 4 : 1;
  // Widths of the name, type and constraint fields.
  size_t widths[3] = {0, 0, 0};
  for (const auto& line : card.lines) {
    widths[0] = std::max(widths[0], DisplayWidth(line.name));
    widths[1] = std::max(widths[1], DisplayWidth(line.type));
    widths[2] = std::max(widths[2], DisplayWidth(line.extra));
  }
  size_t fields = widths[2] ? 3 : 2;
  auto pair_width = [&] { return widths[0] + 1 + widths[1] + (fields == 3 ? 1 + widths[2] : 0); };
  size_t count = card.lines.size();
  size_t per_line = std::max<size_t>(1, (count + kLinesPerColumn - 1) / kLinesPerColumn);
  per_line = std::max<size_t>(1, std::min(per_line, max_width / (pair_width() + kColumnGap)));
  // One column too wide: the fields after the name give way first, down to
  // a few cells each, then the name.
  if (!card.lines.empty() && pair_width() > inner_limit) {
    for (size_t f = fields - 1; f >= 1 && pair_width() > inner_limit; f--) {
      size_t over = pair_width() - inner_limit;
      size_t floor = std::min(widths[f], kShrunkWidth);
      widths[f] -= std::min(over, widths[f] - floor);
    }
    if (pair_width() > inner_limit) widths[0] -= std::min(widths[0], pair_width() - inner_limit);
  }
  size_t body = card.lines.empty() ? 0 : per_line * pair_width() + (per_line - 1) * kColumnGap;
  std::string rows = card.rows ? RowCount(*card.rows) : "";
  size_t inner = std::max({DisplayWidth(card.title), DisplayWidth(rows), body});
  inner = std::min(inner, inner_limit);
  // Room to spare: one column's names take it all; side by side, the first
  // fields share it evenly and the last column's name takes the rest.
  std::vector<size_t> spare(per_line * 2, 0);
  if (inner > body) {
    size_t extra = inner - body;
    if (per_line == 1) {
      spare[0] = extra;
    } else {
      size_t share = extra / per_line;
      for (size_t f = 0; f < per_line; f++) spare[f] = share;
      spare[(per_line - 1) * 2] += extra - share * per_line;
    }
  }

  std::vector<std::string> out;
  const std::string blank = layout("│ " + std::string(inner, ' ') + " │");
  out.push_back(layout("┌" + Repeat(kRule, inner + 2) + "┐"));
  out.push_back(centred(Fitted(card.title, inner), inner, HighlightElement::kTableName));
  if (count) {
    out.push_back(blank);
    size_t lines = (count + per_line - 1) / per_line;
    for (size_t l = 0; l < lines; l++) {
      // The spaces between two painted parts are one part of the frame.
      std::string text, space = "│ ";
      size_t used = 0;
      auto part = [&](HighlightElement e, const std::string& value, size_t width) {
        text += layout(space) + Painted(paint, e, value);
        size_t w = DisplayWidth(value);
        space = std::string(width > w ? width - w : 0, ' ');
        used += std::max(width, w);
      };
      for (size_t c = 0; c < per_line; c++) {
        // The gap before a column beside another is three parts, as
        // DuckDB paints it, even before an empty place on the last line.
        if (c) {
          text += layout(space + " ") + layout(" ");
          space = std::string(kColumnGap - 2, ' ');
          used += kColumnGap;
        }
        if (l * per_line + c >= count) break;
        const CardLine& line = card.lines[l * per_line + c];
        part(line.primary_key ? HighlightElement::kPrimaryKeyColumn : HighlightElement::kColumnName,
             Fitted(line.name, widths[0]), widths[0] + spare[c * 2]);
        space += ' ';
        used++;
        part(HighlightElement::kColumnType, Fitted(line.type, widths[1]),
             widths[1] + spare[c * 2 + 1]);
        if (fields == 3) {
          space += ' ';
          used++;
          part(HighlightElement::kColumnType, Fitted(line.extra, widths[2]), widths[2]);
        }
      }
      text += layout(space + std::string(inner > used ? inner - used : 0, ' ') + " ");
      out.push_back(text + layout("│"));
    }
  }
  if (card.rows) {
    out.push_back(blank);
    out.push_back(centred(Fitted(rows, inner), inner, HighlightElement::kComment));
  }
  out.push_back(layout("└" + Repeat(kRule, inner + 2) + "┘"));
  return out;
}

// " ── name ─── ": a rule as wide as `width` with the name in its middle.
std::string HeadingRule(const std::string& name, size_t width) {
  if (width < 2) return name;
  return " " + Centred(" " + name + " ", width - 2, kRule) + " ";
}

}  // namespace

std::string CardTypeName(std::string_view type) {
  std::string lower(type);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("decimal(") && lower.back() == ')' &&
      lower.find_first_not_of("0123456789,", 8) == lower.size() - 1) {
    return "decimal";
  }
  return lower;
}

size_t CardWidth(int64_t max_width) {
  constexpr size_t kCardWidth = 120;
  constexpr int64_t kMinCardWidth = 80;
  if (max_width > 0) return static_cast<size_t>(std::max(max_width, kMinCardWidth));
  return kCardWidth;
}

std::string RenderCard(const Card& card, size_t width, const Highlight* paint) {
  std::string out;
  for (const auto& line : CardLines(card, width, paint)) {
    out += line + Painted(paint, HighlightElement::kLayout, "\n");
  }
  return out;
}

std::string RenderCardGroups(const std::vector<CardGroup>& groups, size_t width,
                             const Highlight* paint) {
  struct Placed {
    std::vector<std::string> lines;
    size_t width;
    std::string title;
  };
  // Each group's cards, tallest first (then by name), in rows of cards that
  // fit side by side; every heading rule is as wide as the widest row.
  std::vector<std::vector<std::vector<Placed>>> layouts;
  size_t span = 0;
  for (const auto& group : groups) {
    std::vector<Placed> cards;
    for (const auto& card : group.cards) {
      std::vector<std::string> lines = CardLines(card, width);
      size_t w = DisplayWidth(lines[0]);
      if (paint) lines = CardLines(card, width, paint);
      cards.push_back({std::move(lines), w, card.title});
    }
    std::stable_sort(cards.begin(), cards.end(), [](const Placed& a, const Placed& b) {
      if (a.lines.size() != b.lines.size()) return a.lines.size() > b.lines.size();
      return a.title < b.title;
    });
    std::vector<std::vector<Placed>> rows;
    size_t used = 0;
    for (auto& card : cards) {
      if (rows.empty() || used + card.width > width) {
        rows.emplace_back();
        used = 0;
      }
      used += card.width;
      span = std::max(span, used);
      rows.back().push_back(std::move(card));
    }
    layouts.push_back(std::move(rows));
  }
  std::string out;
  std::string last_database;
  for (size_t g = 0; g < groups.size(); g++) {
    if (g == 0 || groups[g].database != last_database) {
      out += Painted(paint, HighlightElement::kDatabaseName,
                     HeadingRule(groups[g].database, span) + "\n");
    }
    out +=
        Painted(paint, HighlightElement::kSchemaName, HeadingRule(groups[g].schema, span) + "\n");
    last_database = groups[g].database;
    for (const auto& row : layouts[g]) {
      size_t height = 0;
      for (const auto& card : row) height = std::max(height, card.lines.size());
      for (size_t line = 0; line < height; line++) {
        // A card that has ended leaves blank cells, except the last one.
        std::string text;
        for (size_t k = 0; k < row.size(); k++) {
          const Placed& card = row[k];
          if (line < card.lines.size()) {
            text += card.lines[line];
          } else if (k + 1 < row.size()) {
            text += Painted(paint, HighlightElement::kLayout, std::string(card.width, ' '));
          }
        }
        out += text + Painted(paint, HighlightElement::kLayout, "\n");
      }
    }
  }
  return out;
}

std::string RenderNameColumns(const std::vector<std::string>& names, size_t width) {
  if (names.empty()) return "";
  size_t w = 0;
  for (const auto& name : names) w = std::max(w, DisplayWidth(name));
  size_t columns = std::max<size_t>(1, width / (w + 2));
  size_t rows = (names.size() + columns - 1) / columns;
  std::string out;
  for (size_t r = 0; r < rows; r++) {
    for (size_t c = 0; c < columns; c++) {
      size_t i = c * rows + r;
      if (i >= names.size()) break;
      if (c) out += "  ";
      out += PaddedRight(names[i], w);
    }
    out += "\n";
  }
  return out;
}

}  // namespace shell
