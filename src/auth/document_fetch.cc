/*
 * Fetches one document over HTTP with libcurl and returns its text, or an error saying what went
 * wrong. The URL is checked before the library is loaded; the body gathers in memory through
 * onBody, up to kMaxDocumentBytes, and only a 200 reply counts as success.
 */
#include "auth/document_fetch.h"

#include <memory>

#include "auth/http_url.h"
#include "curl/curl_lib.h"
#include "curl/easy_defaults.h"

namespace brintel::auth {
namespace {

struct easyDeleter {
  void operator()(CURL* c) const { curl::curlApi().easy_cleanup(c); }
};
struct slistDeleter {
  void operator()(curl_slist* l) const { curl::curlApi().slist_free_all(l); }
};

struct body {
  std::string text;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t n, void* userp) {
  auto& b = *static_cast<body*>(userp);
  size_t len = size * n;
  if (b.text.size() + len > kMaxDocumentBytes) {
    b.tooLarge = true;
    // Taking fewer bytes than offered makes curl abort the transfer; tooLarge keeps the real cause
    // for the caller.
    return 0;
  }
  b.text.append(data, len);
  return len;
}

}  // namespace

Result<std::string> FetchDocument(const std::string& url) {
  auto fail = [&](const std::string& why) { return Error::New("fetch " + url + ": " + why); };
  Result<HttpUrl> parsed = ParseHttpUrl(url);
  if (!parsed) return Error::Wrap("fetch: ", parsed.error());
  if (parsed->scheme != "https" && !IsLoopbackHost(parsed->host)) {
    return fail("plain HTTP is allowed only to a loopback host");
  }
  Result<const curl::curlLib*> lib = curl::loadCurl();
  if (!lib) return Error::Wrap("fetch " + url + ": ", lib.error());
  const curl::curlLib& api = **lib;
  // A function-local static is initialised once even when several threads fetch together; later
  // calls reuse the result, a failure included.
  static const CURLcode initRc = api.global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, easyDeleter> handle(initRc == CURLE_OK ? api.easy_init() : nullptr);
  if (!handle) return fail("cannot initialise the http client");
  CURL* c = handle.get();
  curl::SetEasyDefaults(c);
  std::unique_ptr<curl_slist, slistDeleter> headers(
      api.slist_append(nullptr, "Accept: application/json"));
  body b;
  char errbuf[CURL_ERROR_SIZE] = {};
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, parsed->scheme.c_str());
  // A redirect's target would not have passed the scheme and host test above, so a 302 is reported
  // as "HTTP 302" instead.
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string turns proxies off, including those the environment names.
  api.easy_setopt(c, CURLOPT_PROXY, "");
  api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(kFetchTimeout.count()));
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &b);
  CURLcode rc = api.easy_perform(c);
  // Tested before rc, which in this case holds only curl's write error.
  if (b.tooLarge)
    return fail("document larger than " + std::to_string(kMaxDocumentBytes) + " bytes");
  if (rc != CURLE_OK) return fail(errbuf[0] != '\0' ? errbuf : api.easy_strerror(rc));
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return fail("HTTP " + std::to_string(status));
  return std::move(b.text);
}

}  // namespace brintel::auth
