// DESCRIBE and SHOW of a table or view in duckbox: the statement's rows
// (one per column) printed as the metadata card .tables draws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/catalog_cards.h"
#include "output/output.h"
#include "render/renderer.h"

namespace shell {

// The parts of the name in `sql` when it is a plain `DESCRIBE name`,
// `DESC name` or `SHOW name` (name possibly qualified and quoted, then at
// most a semicolon and comments); none for any other statement, such as
// `DESCRIBE SELECT …` or `DESCRIBE 'file.csv'`.
std::optional<std::vector<std::string>> DescribedName(std::string_view sql);

// SQL that finds the table or view `parts` names as the engine resolves an
// unqualified name (temporary objects, then the current database and
// schema): one row of its name and, for a table, its estimated row count.
std::string DescribedObjectQuery(const std::vector<std::string>& parts);

// Whether `shape` is that of DESCRIBE's result: column_name, column_type,
// null, key, default, extra.
bool IsDescribeResult(const ResultShape& shape);

// A renderer that collects DESCRIBE's rows into `card` (title and row count
// already set) and prints the card at the end.
std::unique_ptr<Renderer> NewDescribeCardRenderer(Card card, Output& out);

}  // namespace shell
