/*
 * Writes the metadata document as JSON text and works out its address and serving paths.
 * ResourceMetadataPaths derives the resource's own path from ResourceMetadataUrl, so the address
 * given to clients is among the paths served.
 */
#include "auth/resource_metadata.h"

#include <algorithm>

#include "auth/scopes.h"
#include "base/json.h"

namespace brintel::auth {
namespace {

void appendStrings(std::string& out, const std::vector<std::string_view>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) out += ',';
    json::AppendString(out, items[i]);
  }
  out += ']';
}

}  // namespace

std::string ResourceMetadataDocument(const std::string& resource,
                                     const std::vector<std::string>& authorizationServers) {
  std::string out = "{\"resource\":";
  json::AppendString(out, resource);
  // With no servers the member is left out, not written as an empty array.
  if (!authorizationServers.empty()) {
    out += ",\"authorization_servers\":";
    // The braces build a list of views into the caller's strings, which outlive this call.
    appendStrings(out, {authorizationServers.begin(), authorizationServers.end()});
  }
  out += ",\"scopes_supported\":";
  appendStrings(out, {kReadScope, kWriteScope});
  out += ",\"bearer_methods_supported\":[\"header\"]}";
  return out;
}

std::string ResourceMetadataUrl(const HttpUrl& resource) {
  // WellKnown adds the "/.well-known/" prefix itself, so it is cut off the constant here.
  return resource.WellKnown(kResourceMetadataPath.substr(std::string_view("/.well-known/").size()));
}

std::vector<std::string> ResourceMetadataPaths(const HttpUrl& resource,
                                               std::string_view endpointPath) {
  std::vector<std::string> paths = {std::string(kResourceMetadataPath),
                                    std::string(kResourceMetadataPath) + std::string(endpointPath)};
  std::string own = ResourceMetadataUrl(resource).substr(resource.Origin().size());
  if (std::find(paths.begin(), paths.end(), own) == paths.end()) paths.push_back(own);
  return paths;
}

}  // namespace brintel::auth
