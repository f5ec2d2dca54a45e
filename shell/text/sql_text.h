// Quoting helpers for the SQL that dot-commands build.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// 'text' with inner quotes doubled.
std::string SqlLiteral(std::string_view text);
// "name" with inner quotes doubled; a dotted name is quoted part by part.
std::string SqlQualifiedName(std::string_view name);

}  // namespace shell
