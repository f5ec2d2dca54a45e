#include "provision/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "base/context.h"
#include "base/text.h"
#include "curl/curl_lib.h"
#include "curl/easy_defaults.h"
#include "provision/proxy_env.h"
#include "provision/request_url.h"

namespace brintel::provision {
namespace {

// Go's client follows at most this many requests in one chain.
constexpr int kMaxRequests = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr int kTempNameAttempts = 10'000;
constexpr long kDeadlineSlackMs = 100;

struct easyDeleter {
  void operator()(CURL* c) const { curl::curlApi().easy_cleanup(c); }
};
struct slistDeleter {
  void operator()(curl_slist* l) const { curl::curlApi().slist_free_all(l); }
};
struct digestDeleter {
  void operator()(EVP_MD_CTX* d) const { EVP_MD_CTX_free(d); }
};

// The temporary file an artifact is written to; removed unless kept.
struct tempAsset {
  int fd = -1;
  std::string path;
  bool keep = false;

  ~tempAsset() {
    if (fd >= 0) close(fd);
    if (!path.empty() && !keep) unlink(path.c_str());
  }
};

// Creates vantle-asset-<random u32> exclusively in `dir` (empty: TMPDIR,
// else /tmp), trying new numbers while a name is taken.
Error createTempAsset(tempAsset* t, std::string dir) {
  const char* env = std::getenv("TMPDIR");
  if (dir.empty()) dir = env != nullptr && *env != '\0' ? env : "/tmp";
  std::string prefix = dir + (dir.back() == '/' ? "" : "/") + "vantle-asset-";
  thread_local std::mt19937 rng{std::random_device{}()};
  for (int i = 0; i < kTempNameAttempts; i++) {
    std::string path = prefix + std::to_string(static_cast<uint32_t>(rng()));
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      t->fd = fd;
      t->path = std::move(path);
      return Error();
    }
    if (errno != EEXIST) return Error::FromErrno(errno, "open " + path);
  }
  return Error::FromErrno(EEXIST, "createtemp " + prefix + "*");
}

Error writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno);
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return Error();
}

// What the current response turned out to be once its headers ended.
enum class responseKind { pending, redirect, refused, noTempFile, body };

// State shared with libcurl's callbacks for one download.
struct transfer {
  const Context* ctx;
  int64_t maxBytes;
  std::string tempDir;

  // The response being received.
  int status = 0;
  std::string location;
  responseKind kind = responseKind::pending;
  Error tempErr;

  // The accepted body.
  tempAsset file;
  std::unique_ptr<EVP_MD_CTX, digestDeleter> digest{EVP_MD_CTX_new()};
  int64_t written = 0;
  bool limitReached = false;
  Error writeErr;
};

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides at the end of a header block; false stops the transfer.
bool headersEnded(transfer& t) {
  if (t.status >= 100 && t.status < 200) return true;  // interim; the real response follows
  if (isRedirect(t.status) && !t.location.empty()) {
    t.kind = responseKind::redirect;  // its body is of no interest
    return false;
  }
  if (t.status != 200) {
    t.kind = responseKind::refused;
    return false;
  }
  if ((t.tempErr = createTempAsset(&t.file, t.tempDir))) {
    t.kind = responseKind::noTempFile;
    return false;
  }
  t.kind = responseKind::body;
  return true;
}

size_t onHeader(char* data, size_t size, size_t n, void* userp) {
  auto& t = *static_cast<transfer*>(userp);
  size_t len = size * n;
  if (t.kind != responseKind::pending) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    size_t sp = line.find(' ');
    t.status = 0;
    for (size_t i = sp + 1; sp != std::string_view::npos && i < line.size() && i < sp + 4; i++) {
      if (line[i] < '0' || line[i] > '9') break;
      t.status = t.status * 10 + (line[i] - '0');
    }
    t.location.clear();
    return len;
  }
  if (line == "\r\n" || line == "\n") return headersEnded(t) ? len : 0;
  size_t colon = line.find(':');
  if (colon == 8 && t.location.empty() && curl::curlApi().strnequal(data, "location", 8)) {
    t.location = text::TrimSpace(line.substr(colon + 1));
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* userp) {
  auto& t = *static_cast<transfer*>(userp);
  size_t len = size * n;
  size_t take =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), t.maxBytes - t.written));
  if (Error err = writeAll(t.file.fd, data, take)) {
    t.writeErr = Error::Wrap("write " + t.file.path + ": ", err);
    return 0;
  }
  EVP_DigestUpdate(t.digest.get(), data, take);
  t.written += static_cast<int64_t>(take);
  if (take < len) {
    t.limitReached = true;  // the rest is never read
    return 0;
  }
  return len;
}

// Called at least once a second while a request runs: a cancelled context
// stops it at once (the deadline is also curl's own total time-out).
int onProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<transfer*>(userp)->ctx->Done() ? 1 : 0;
}

std::string lowerFirst(std::string s) {
  if (s.size() > 1 && std::isupper(static_cast<unsigned char>(s[0])) &&
      !std::isupper(static_cast<unsigned char>(s[1]))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

std::string hexDigest(EVP_MD_CTX* d) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(d, sum, &n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; i++) {
    out.push_back(kHex[sum[i] >> 4]);
    out.push_back(kHex[sum[i] & 0xf]);
  }
  return out;
}

// One download's libcurl handle and the chain of requests it sends.
class fetcher {
 public:
  fetcher(const Context& ctx, const fetchLimits& limits, const std::string& url)
      : ctx_(ctx),
        proxies_(limits.proxies != nullptr ? *limits.proxies : processProxyConfig()),
        url_(url) {
    t_.ctx = &ctx_;
    t_.maxBytes = limits.maxBytes;
    t_.tempDir = limits.tempDir;
  }

  // Sends the chain, copies the final body into a temporary file and checks
  // its digest; returns the file's path, which the caller then owns.
  Result<std::string> Run(const std::string& scheme, const std::string& wantSHA);

 private:
  Error configure();
  Error fetchError(const Error& cause) const {
    return Error::Wrap("stage: fetch " + url_ + ": ", cause);
  }
  // Why a transfer failed: the context's reason when it is done, else curl's.
  Error cause(CURLcode rc) const;
  Result<std::string> finish(const std::string& wantSHA);

  Context ctx_;
  const proxyConfig& proxies_;
  std::string url_;
  std::unique_ptr<CURL, easyDeleter> curl_;
  std::unique_ptr<curl_slist, slistDeleter> headers_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  transfer t_;
};

Error fetcher::configure() {
  Result<const curl::curlLib*> lib = curl::loadCurl();
  if (!lib) return Error::Wrap("cannot initialise the http client: ", lib.error());
  static const CURLcode initRc = (*lib)->global_init(CURL_GLOBAL_DEFAULT);
  curl_.reset(initRc == CURLE_OK ? (*lib)->easy_init() : nullptr);
  if (!curl_ || !t_.digest || EVP_DigestInit_ex(t_.digest.get(), EVP_sha256(), nullptr) != 1) {
    return Error::New("cannot initialise the http client");
  }
  CURL* c = curl_.get();
  // No headers of our own: curl's Accept is removed. Host stays (HTTP needs
  // it), no User-Agent is sent, and "Accept-Encoding: gzip" comes from the
  // transparent decoding below, as with Go's client.
  headers_.reset(curl::curlApi().slist_append(nullptr, "Accept:"));
  curl::curlApi().easy_setopt(c, CURLOPT_HTTPHEADER, headers_.get());
  curl::curlApi().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Redirects are followed here, not by curl, so that each hop gets its own
  // proxy choice and only 301/302/303/307/308 are followed.
  curl::curlApi().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl::curlApi().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl::curlApi().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The proxy is set per request; an empty NOPROXY keeps curl from reading
  // no_proxy from the environment itself.
  curl::curlApi().easy_setopt(c, CURLOPT_NOPROXY, "");
  curl::curlApi().easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Go gives 30 s to resolving and connecting and another 10 s to the TLS
  // handshake. libcurl has one connect budget that covers resolving,
  // connecting and the handshake together: 30 s for all three, so a
  // handshake may take up to 30 s here when the connection came quickly.
  curl::curlApi().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl::SetEasyDefaults(c);
  curl::curlApi().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl::curlApi().easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl::curlApi().easy_setopt(c, CURLOPT_HEADERDATA, &t_);
  curl::curlApi().easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl::curlApi().easy_setopt(c, CURLOPT_WRITEDATA, &t_);
  curl::curlApi().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl::curlApi().easy_setopt(c, CURLOPT_XFERINFODATA, &t_);
  curl::curlApi().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  return Error();
}

Error fetcher::cause(CURLcode rc) const {
  if (Error err = ctx_.Err()) return err;
  return Error::New(lowerFirst(errbuf_[0] != '\0' ? errbuf_ : curl::curlApi().easy_strerror(rc)));
}

Result<std::string> fetcher::Run(const std::string& scheme, const std::string& wantSHA) {
  if (Error err = configure()) return fetchError(err);
  if (scheme != "http" && scheme != "https") {
    return fetchError(Error::New("unsupported protocol scheme " + text::Quote(scheme)));
  }
  Result<targetURL> target = targetURL::Parse(url_);
  for (int requests = 1;; requests++) {
    if (!target) return fetchError(target.error());
    if (target->scheme() != "http" && target->scheme() != "https") {
      return fetchError(Error::New("unsupported protocol scheme " + text::Quote(target->scheme())));
    }
    int timeoutMs = ctx_.PollTimeoutMs();
    if (timeoutMs == 0) return fetchError(ctx_.Err());
    CURL* c = curl_.get();
    std::string proxy = proxies_.ProxyFor(target->scheme(), target->host(), target->port());
    curl::curlApi().easy_setopt(c, CURLOPT_URL, target->text().c_str());
    curl::curlApi().easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" connects directly
    // curl's own total time-out backs up the progress check; it is set a
    // little past the deadline so that the context, not curl's clock, names
    // the cause.
    long curlTimeout = timeoutMs < 0 ? 0L : static_cast<long>(timeoutMs) + kDeadlineSlackMs;
    curl::curlApi().easy_setopt(c, CURLOPT_TIMEOUT_MS, curlTimeout);
    t_.kind = responseKind::pending;
    errbuf_[0] = '\0';
    CURLcode rc = curl::curlApi().easy_perform(c);

    switch (t_.kind) {
      case responseKind::pending:
        return fetchError(rc == CURLE_OK ? Error::New("malformed HTTP response") : cause(rc));
      case responseKind::refused:
        return Error::New("stage: fetch " + url_ + ": HTTP " + std::to_string(t_.status));
      case responseKind::noTempFile:
        return Error::Wrap("stage: temp file: ", t_.tempErr);
      case responseKind::body:
        if (rc != CURLE_OK && !t_.limitReached) {
          return Error::Wrap("stage: download " + url_ + ": ",
                             t_.writeErr ? t_.writeErr : cause(rc));
        }
        return finish(wantSHA);
      case responseKind::redirect:
        break;
    }
    // Go parses the Location value by its URL rules before counting hops.
    std::string location = t_.location;
    Result<std::string> syntax = urlScheme(location);
    if (syntax) target = target->Resolve(location);
    Error bad = !syntax ? syntax.error() : target.error();
    if (bad) {
      return fetchError(
          Error::Wrap("failed to parse Location header " + text::Quote(location) + ": ", bad));
    }
    if (requests == kMaxRequests) {
      return fetchError(Error::New("stopped after " + std::to_string(kMaxRequests) + " redirects"));
    }
  }
}

Result<std::string> fetcher::finish(const std::string& wantSHA) {
  close(t_.file.fd);  // a failure to close is of no consequence here
  t_.file.fd = -1;
  std::string got = hexDigest(t_.digest.get());
  if (got != wantSHA) {
    return Error::New("stage: sha256 mismatch for " + url_ + ": want " + wantSHA + ", got " + got +
                      " (refusing to install tampered or wrong artifact)");
  }
  t_.file.keep = true;
  return t_.file.path;
}

}  // namespace

Result<std::string> download(const std::string& url, const std::string& wantSHA,
                             const fetchLimits& limits) {
  Context ctx = limits.stop.WithTimeout(limits.timeout);
  CancelOnExit release(ctx);
  Result<std::string> scheme = urlScheme(url);
  if (!scheme) return Error::Wrap("stage: request " + url + ": ", scheme.error());
  fetcher f(ctx, limits, url);
  return f.Run(*scheme, wantSHA);
}

}  // namespace brintel::provision
