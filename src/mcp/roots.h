// MCP roots: the folders a client shares, as the read trees of a confined
// session's calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::mcp {

// The local path of a file:// URI ("file:///a%20b" -> "/a b", host empty or
// "localhost"); nullopt for any other URI, or a path that is not absolute
// or holds a NUL or line break.
std::optional<std::string> FileUriPath(std::string_view uri);

// The paths of a roots/list result's file:// roots, cleaned; others are left
// out. Fails when the result is not {"roots":[{"uri":...},...]}.
Result<std::vector<std::string>> RootPaths(std::string_view result);

// Whether client capabilities (JSON text) offer roots.
bool OffersRoots(std::string_view capabilities);

}  // namespace brintel::mcp
