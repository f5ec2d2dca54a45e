// The engine's SQL keywords, for writing identifiers that read back as the
// same name.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shell {

// Every keyword, lower case and sorted.
std::span<const std::string_view> SqlKeywords();
// True when `word` (in any case) is a keyword of any category.
bool IsSqlKeyword(std::string_view word);
// [A-Za-z_][A-Za-z0-9_]* and no keyword: safe to write without quotes.
bool IsPlainIdentifier(std::string_view word);
// `word` as is when plain, else in double quotes with '"' doubled.
void AppendIdentifier(std::string& out, std::string_view word);

}  // namespace shell
