/*
 * Turns a client's answer to a roots question into local folder paths. RootPaths walks the JSON
 * down to each uri, and FileUriPath then yields a cleaned path or drops that root. A wrong JSON
 * shape fails the whole result, while a URI that names no local path is left out and the others
 * stay.
 */
#include "mcp/roots.h"

#include "base/json.h"
#include "base/text.h"

namespace brintel::mcp {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last member of that name wins when a key is repeated; an absent name gives an empty view.
std::string_view Member(const std::vector<json::Member>& members, std::string_view name) {
  std::string_view raw;
  for (const json::Member& m : members) {
    if (m.name == name) raw = m.raw;
  }
  return raw;
}

}  // namespace

std::optional<std::string> FileUriPath(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    // The scheme is case-insensitive.
    if ((uri[i] | (uri[i] >= 'A' && uri[i] <= 'Z' ? 0x20 : 0)) != kScheme[i]) return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  // A query or fragment names no file.
  if (uri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // An escape needs two hex digits: in "/a%2" the '%' is at 2, and 2 + 2 reaches the size 4, so
    // the URI is refused.
    if (i + 2 >= uri.size() || HexValue(uri[i + 1]) < 0 || HexValue(uri[i + 2]) < 0) {
      return std::nullopt;
    }
    path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
    i += 2;
  }
  // Checked after decoding, so that "%00" and "%0A" are caught too. The length 2 keeps the NUL in
  // the set; without it the literal would end there and match nothing.
  if (path.find_first_of(std::string_view("\0\n", 2)) != std::string::npos) return std::nullopt;
  return text::CleanPath(path);
}

Result<std::vector<std::string>> RootPaths(std::string_view result) {
  const Error bad = Error::New("roots/list: want {\"roots\":[{\"uri\":...}]}");
  Result<std::vector<json::Member>> members = json::DecodeObject(result);
  if (!members) return bad;
  Result<std::vector<std::string_view>> roots = json::DecodeArray(Member(*members, "roots"));
  if (!roots) return bad;
  std::vector<std::string> out;
  for (std::string_view root : *roots) {
    Result<std::vector<json::Member>> fields = json::DecodeObject(root);
    if (!fields) return bad;
    Result<std::string> uri = json::DecodeString(Member(*fields, "uri"));
    if (!uri) return bad;
    if (std::optional<std::string> path = FileUriPath(*uri)) out.push_back(std::move(*path));
  }
  return out;
}

bool OffersRoots(std::string_view capabilities) {
  Result<std::vector<json::Member>> members = json::DecodeObject(capabilities);
  if (!members) return false;
  const std::string_view roots = Member(*members, "roots");
  return !roots.empty() && roots.front() == '{';
}

}  // namespace brintel::mcp
