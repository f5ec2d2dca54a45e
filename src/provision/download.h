// Verified download: fetches one artifact over HTTP or HTTPS into a new
// temporary file and accepts it only when its SHA-256 digest equals the
// pinned one. This is the service's only network access; it happens at
// start-up, before the socket is opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace brintel::provision {

class proxyConfig;

// Bound on one whole download: request, redirects, headers and body.
inline constexpr std::chrono::milliseconds fetchTimeout = std::chrono::seconds(600);
// At most this much of a body is read; a longer artifact fails the digest.
inline constexpr int64_t maxAssetBytes = int64_t{2} * 1024 * 1024 * 1024;

// Limits of one download; the defaults are the service's.
struct fetchLimits {
  std::chrono::milliseconds timeout = fetchTimeout;
  int64_t maxBytes = maxAssetBytes;
  // Proxy settings; nullptr means the process's, read from the environment.
  const proxyConfig* proxies = nullptr;
  // Where the temporary file is made; empty: TMPDIR, else /tmp.
  std::string tempDir;
  // Ends the download early (a stop signal during start-up).
  Context stop = Context::Background();
};

// Fetches `url` (following at most 9 redirects) into a file named
// vantle-asset-<number> in limits.tempDir (else TMPDIR, else /tmp) and returns its path when the
// body's SHA-256, as 64 lowercase hex digits, equals `wantSHA` exactly. The
// caller owns and removes the file. On any failure no file is left behind
// and the error reads "stage: request|fetch|temp file|download ..." or
// "stage: sha256 mismatch for ...".
Result<std::string> download(const std::string& url, const std::string& wantSHA,
                             const fetchLimits& limits = {});

}  // namespace brintel::provision
