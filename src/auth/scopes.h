// The scopes this server knows: reading for every tool, writing as well for
// a call that may change a database.
#pragma once

#include <string_view>

namespace brintel::auth {

inline constexpr std::string_view kReadScope = "duckdb:read";
inline constexpr std::string_view kWriteScope = "duckdb:write";

}  // namespace brintel::auth
