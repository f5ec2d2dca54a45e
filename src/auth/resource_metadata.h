// The Protected Resource Metadata document (RFC 9728) and where it is served.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auth/http_url.h"

namespace brintel::auth {

inline constexpr std::string_view kResourceMetadataPath = "/.well-known/oauth-protected-resource";

// {"resource", "authorization_servers" (when any), "scopes_supported",
// "bearer_methods_supported": ["header"]} as compact JSON.
std::string ResourceMetadataDocument(const std::string& resource,
                                     const std::vector<std::string>& authorizationServers);

// The document's address that challenges name: the resource's origin, the
// well-known path, then the resource's path.
std::string ResourceMetadataUrl(const HttpUrl& resource);

// The paths the document is served at: the well-known path alone, followed
// by the endpoint's path, and followed by the resource's path.
std::vector<std::string> ResourceMetadataPaths(const HttpUrl& resource,
                                               std::string_view endpointPath);

}  // namespace brintel::auth
