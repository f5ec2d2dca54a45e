// Catalogue cards: the boxed summaries .tables and .databases print, one
// card per table or view with its columns, laid side by side under rules
// naming each database and schema.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/highlight.h"

namespace shell {

struct CardLine {
  std::string name;
  std::string type;
  std::string extra;  // constraints: "not null", "unique", "default 1"
  bool primary_key = false;
};

struct Card {
  std::string title;
  std::vector<CardLine> lines;
  std::optional<uint64_t> rows;  // tables have a row count, views none
  bool view = false;             // painted in the views' colours
};

struct CardGroup {
  std::string database;
  std::string schema;
  std::vector<Card> cards;
};

// A column type as cards spell it: the engine's name in lower case,
// DECIMAL without its width and scale.
std::string CardTypeName(std::string_view type);

// The groups in order, each headed by its database (when it changes) and
// schema rules, cards placed side by side, tallest first, within `width`
// cells per line. With `paint`, each part in its colour as DuckDB paints
// it.
std::string RenderCardGroups(const std::vector<CardGroup>& groups, size_t width,
                             const Highlight* paint = nullptr);

// One card on its own, at most `width` cells wide.
std::string RenderCard(const Card& card, size_t width, const Highlight* paint = nullptr);

// Width cards may take: 120 cells, or the width limit `max_width`
// (.maxwidth, 0 for none) but at least 80.
size_t CardWidth(int64_t max_width);

// `names` in columns as wide as the longest, filled top to bottom, as many
// columns as fit in `width` cells.
std::string RenderNameColumns(const std::vector<std::string>& names, size_t width);

}  // namespace shell
