// DESCRIBE and SHOW in duckbox: the statement's rows (one per column)
// printed as the metadata card .tables draws.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cards/catalog_cards.h"
#include "output/output.h"
#include "render/renderer.h"

namespace shell {

// Whether `sql` starts (after blanks and comments) with DESCRIBE, DESC or
// SHOW: the statements that may print as a card.
bool MayDescribe(std::string_view sql);

// SQL returning one row: the card's title for the statement `sql` (the
// table a DESCRIBE reads when it reads one table with no join or set
// operation, else "Describe"), or NULL when `sql` is no DESCRIBE. The engine
// parses `sql`.
std::string DescribeTitleQuery(std::string_view sql);

// Whether `shape` is that of DESCRIBE's result: column_name, column_type,
// null, key, default, extra.
bool IsDescribeResult(const ResultShape& shape);

// A renderer that collects DESCRIBE's rows into `card` (titled already) and
// prints the card at the end, at most `width` cells wide, painted with
// `paint` when given.
std::unique_ptr<Renderer> NewDescribeCardRenderer(Card card, size_t width, const Highlight* paint,
                                                  Output& out);

}  // namespace shell
