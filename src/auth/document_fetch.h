// Fetching an authorization server's JSON documents (its metadata and its
// key set) with libcurl: HTTPS, or plain HTTP to a loopback host only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace brintel::auth {

// Bounds on one fetch; a document is small and a request waits on it.
inline constexpr std::chrono::milliseconds kFetchTimeout = std::chrono::seconds(10);
inline constexpr size_t kMaxDocumentBytes = 1 << 20;

// Returns the body of a 200 answer to a GET of `url`. Redirects are not
// followed and no proxy is used. Errors read "fetch URL: why".
Result<std::string> FetchDocument(const std::string& url);

// What the key sources call to fetch; tests may count or replace it.
using DocumentFetcher = std::function<Result<std::string>(const std::string& url)>;

}  // namespace brintel::auth
