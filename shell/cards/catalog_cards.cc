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

// How wide a card's fields and inside are; cards stacked in one column
// share it.
struct CardFit {
  size_t widths[3] = {0, 0, 0};  // name, type and constraint fields
  size_t inner = 0;              // cells between the frame's sides
};

// Lines per column of a card before its columns are laid out side by side.
size_t ColumnsSideBySide(const Card& card, const size_t widths[3], size_t max_width) {
  size_t pair = widths[0] + 1 + widths[1] + (widths[2] ? 1 + widths[2] : 0);
  size_t per_line =
      std::max<size_t>(1, (card.lines.size() + kLinesPerColumn - 1) / kLinesPerColumn);
  return std::max<size_t>(1, std::min(per_line, max_width / (pair + kColumnGap)));
}

size_t PairWidth(const size_t widths[3]) {
  return widths[0] + 1 + widths[1] + (widths[2] ? 1 + widths[2] : 0);
}

// The inside a card needs with fields `widths`: its title, its row count
// or its columns, at most `max_width` - 4 cells.
size_t InnerWidth(const Card& card, const size_t widths[3], size_t max_width) {
  size_t inner_limit = max_width > 4 ? max_width - 4 : 1;
  size_t per_line = ColumnsSideBySide(card, widths, max_width);
  size_t body = card.lines.empty() ? 0 : per_line * PairWidth(widths) + (per_line - 1) * kColumnGap;
  size_t rows = card.rows ? DisplayWidth(RowCount(*card.rows)) : 0;
  return std::min(std::max({DisplayWidth(card.title), rows, body}), inner_limit);
}

// A card's own fit within `max_width` cells. One column too wide: the
// fields after the name give way first, down to a few cells each, then the
// name.
CardFit NaturalFit(const Card& card, size_t max_width) {
  CardFit fit;
  size_t* widths = fit.widths;
  for (const auto& line : card.lines) {
    widths[0] = std::max(widths[0], DisplayWidth(line.name));
    widths[1] = std::max(widths[1], DisplayWidth(line.type));
    widths[2] = std::max(widths[2], DisplayWidth(line.extra));
  }
  size_t inner_limit = max_width > 4 ? max_width - 4 : 1;
  size_t fields = widths[2] ? 3 : 2;
  if (!card.lines.empty() && PairWidth(widths) > inner_limit) {
    for (size_t f = fields - 1; f >= 1 && PairWidth(widths) > inner_limit; f--) {
      size_t over = PairWidth(widths) - inner_limit;
      size_t floor = std::min(widths[f], kShrunkWidth);
      widths[f] -= std::min(over, widths[f] - floor);
    }
    if (PairWidth(widths) > inner_limit) {
      widths[0] -= std::min(widths[0], PairWidth(widths) - inner_limit);
    }
  }
  fit.inner = InnerWidth(card, widths, max_width);
  return fit;
}

// The fit every card of a column is drawn with: each field as wide as its
// widest in the column, the inside as wide as the widest card.
CardFit SharedFit(const std::vector<const Card*>& cards, size_t max_width) {
  CardFit shared;
  for (const Card* card : cards) {
    CardFit fit = NaturalFit(*card, max_width);
    for (size_t f = 0; f < 3; f++) shared.widths[f] = std::max(shared.widths[f], fit.widths[f]);
  }
  for (const Card* card : cards) {
    shared.inner = std::max(shared.inner, InnerWidth(*card, shared.widths, max_width));
  }
  return shared;
}

// A card as lines of equal width, drawn with `fit`. Over 20 columns go side
// by side, as many per line as `max_width` allows. With `paint`, the frame
// is one part, each name, type and count another.
std::vector<std::string> CardLines(const Card& card, const CardFit& fit, size_t max_width,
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
  const size_t* widths = fit.widths;
  size_t fields = widths[2] ? 3 : 2;
  size_t count = card.lines.size();
  size_t per_line = ColumnsSideBySide(card, widths, max_width);
  size_t body = count ? per_line * PairWidth(widths) + (per_line - 1) * kColumnGap : 0;
  std::string rows = card.rows ? RowCount(*card.rows) : "";
  size_t inner = fit.inner;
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
  for (const auto& line : CardLines(card, NaturalFit(card, width), width, paint)) {
    out += line + Painted(paint, HighlightElement::kLayout, "\n");
  }
  return out;
}

namespace {

// A column of cards stacked one under another within a row.
struct CardColumn {
  std::vector<const Card*> cards;
  size_t height = 0;     // lines of all its cards
  size_t top_width = 0;  // its first card's width on its own
};

struct CardRow {
  std::vector<CardColumn> columns;
  size_t height = 0;  // the tallest card's lines
};

// Rows of card columns, as DuckDB lays them out: cards tallest first; each
// row is led by the first card not yet shown, and every card after it in
// that order goes under the first column with room below, or beside the
// others while the row fits in `width`. A card placed in one row is still
// considered for every later row whose leader comes before it, as DuckDB
// does, so it can show more than once.
std::vector<CardRow> LayOutCards(const std::vector<Card>& cards, size_t width) {
  struct Measured {
    const Card* card;
    size_t width;
    size_t height;
  };
  std::vector<Measured> order;
  for (const Card& card : cards) {
    CardFit fit = NaturalFit(card, width);
    size_t height = CardLines(card, fit, width).size();
    order.push_back({&card, fit.inner + 4, height});
  }
  std::stable_sort(order.begin(), order.end(), [](const Measured& a, const Measured& b) {
    if (a.height != b.height) return a.height > b.height;
    return a.card->title < b.card->title;
  });
  std::vector<bool> shown(order.size(), false);
  std::vector<CardRow> rows;
  for (size_t i = 0; i < order.size(); i++) {
    if (shown[i]) continue;
    shown[i] = true;
    CardRow row;
    row.height = order[i].height;
    row.columns.push_back({{order[i].card}, order[i].height, order[i].width});
    size_t used = order[i].width;
    for (size_t j = i + 1; j < order.size(); j++) {
      const Measured& next = order[j];
      // Under a column, the row may grow by what its shared fields widen
      // that column; beside, by the card's own width.
      auto room = std::find_if(row.columns.begin(), row.columns.end(), [&](const CardColumn& c) {
        if (c.height + next.height > row.height) return false;
        std::vector<const Card*> stacked = c.cards;
        stacked.push_back(next.card);
        return used - c.top_width + SharedFit(stacked, width).inner + 4 <= width;
      });
      if (room != row.columns.end()) {
        room->cards.push_back(next.card);
        room->height += next.height;
      } else if (used + next.width <= width) {
        row.columns.push_back({{next.card}, next.height, next.width});
        used += next.width;
      } else {
        continue;
      }
      shown[j] = true;
    }
    std::stable_sort(row.columns.begin(), row.columns.end(),
                     [](const CardColumn& a, const CardColumn& b) { return a.height > b.height; });
    rows.push_back(std::move(row));
  }
  return rows;
}

// The width of a row as DuckDB reckons it for its rules: the sum of its
// columns' top cards as each is on its own.
size_t RowSpan(const CardRow& row) {
  size_t span = 0;
  for (const CardColumn& column : row.columns) span += column.top_width;
  return span;
}

}  // namespace

std::string RenderCardGroups(const std::vector<CardGroup>& groups, size_t width,
                             const Highlight* paint) {
  // Every heading rule is as wide as the widest row of any group.
  std::vector<std::vector<CardRow>> layouts;
  size_t span = 0;
  for (const auto& group : groups) {
    layouts.push_back(LayOutCards(group.cards, width));
    for (const CardRow& row : layouts.back()) span = std::max(span, RowSpan(row));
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
    for (const CardRow& row : layouts[g]) {
      // Each column's cards drawn one under another, at one width.
      std::vector<std::vector<std::string>> columns;
      std::vector<size_t> widths;
      for (const CardColumn& column : row.columns) {
        CardFit fit = SharedFit(column.cards, width);
        columns.emplace_back();
        for (const Card* card : column.cards) {
          std::vector<std::string> lines = CardLines(*card, fit, width, paint);
          columns.back().insert(columns.back().end(), lines.begin(), lines.end());
        }
        widths.push_back(fit.inner + 4);
      }
      for (size_t line = 0; line < row.height; line++) {
        // A column that has ended leaves blank cells, except the last one.
        std::string text;
        for (size_t k = 0; k < columns.size(); k++) {
          if (line < columns[k].size()) {
            text += columns[k][line];
          } else if (k + 1 < columns.size()) {
            text += Painted(paint, HighlightElement::kLayout, std::string(widths[k], ' '));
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
