#include "cards/catalog_cards.h"

#include <algorithm>
#include <cctype>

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

// A card as lines of equal width.
std::vector<std::string> CardLines(const Card& card) {
  size_t name_w = 0, type_w = 0;
  bool extras = false;
  for (const auto& line : card.lines) {
    name_w = std::max(name_w, DisplayWidth(line.name));
    type_w = std::max(type_w, DisplayWidth(line.type));
    extras = extras || !line.extra.empty();
  }
  std::vector<std::string> body;
  for (const auto& line : card.lines) {
    std::string text = PaddedRight(line.name, name_w) + " ";
    text += extras ? PaddedRight(line.type, type_w) : line.type;
    if (extras) text += line.extra.empty() ? "" : " " + line.extra;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    body.push_back(text);
  }
  std::string rows;
  if (card.rows) rows = std::to_string(*card.rows) + (*card.rows == 1 ? " row" : " rows");
  size_t inner = std::max(DisplayWidth(card.title), DisplayWidth(rows));
  for (const auto& text : body) inner = std::max(inner, DisplayWidth(text));

  std::vector<std::string> out;
  out.push_back("┌" + Repeat(kRule, inner + 2) + "┐");
  out.push_back("│ " + Centred(card.title, inner) + " │");
  if (!body.empty()) {
    out.push_back("│ " + std::string(inner, ' ') + " │");
    for (const auto& text : body) out.push_back("│ " + PaddedRight(text, inner) + " │");
  }
  if (card.rows) {
    out.push_back("│ " + std::string(inner, ' ') + " │");
    out.push_back("│ " + Centred(rows, inner) + " │");
  }
  out.push_back("└" + Repeat(kRule, inner + 2) + "┘");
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

std::string RenderCard(const Card& card) {
  std::string out;
  for (const auto& line : CardLines(card)) out += line + "\n";
  return out;
}

std::string RenderCardGroups(const std::vector<CardGroup>& groups, size_t width) {
  std::string out;
  std::string last_database;
  bool first = true;
  for (const auto& group : groups) {
    std::vector<std::vector<std::string>> cards;
    for (const auto& card : group.cards) cards.push_back(CardLines(card));
    // Widest first, so the big cards lead and the small ones fill in.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
      return DisplayWidth(a[0]) > DisplayWidth(b[0]);
    });
    // Rows of cards that fit side by side, one space apart.
    std::vector<std::vector<size_t>> rows;
    size_t used = 0;
    for (size_t i = 0; i < cards.size(); i++) {
      size_t w = DisplayWidth(cards[i][0]);
      if (rows.empty() || used + 1 + w > width) {
        rows.push_back({i});
        used = w;
      } else {
        rows.back().push_back(i);
        used += 1 + w;
      }
    }
    size_t span = 0;
    for (const auto& row : rows) {
      size_t w = 0;
      for (size_t i : row) w += DisplayWidth(cards[i][0]) + (w ? 1 : 0);
      span = std::max(span, w);
    }
    if (first || group.database != last_database) out += HeadingRule(group.database, span) + "\n";
    out += HeadingRule(group.schema, span) + "\n";
    first = false;
    last_database = group.database;
    for (const auto& row : rows) {
      size_t height = 0;
      for (size_t i : row) height = std::max(height, cards[i].size());
      for (size_t line = 0; line < height; line++) {
        std::string text;
        for (size_t k = 0; k < row.size(); k++) {
          const auto& card = cards[row[k]];
          if (k) text += ' ';
          text += line < card.size() ? card[line] : std::string(DisplayWidth(card[0]), ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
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
