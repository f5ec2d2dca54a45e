// Request URLs for downloads.
//
// Install descriptions name artifacts by URL. A URL is first checked by the
// rules of Go's net/url parser (the reference for what "cannot be parsed"
// means here): a URL that fails them is a request error, while a URL that
// parses but cannot be fetched (no scheme, an unsupported scheme, no host) is
// a fetch error, found when the request is sent. libcurl's own parser then
// turns the text into what is sent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "curl/curl_lib.h"

namespace brintel::provision {

// Checks `raw` by the URL parsing rules and returns its scheme in lower case
// (empty when it has none). Errors read: parse "RAW": REASON.
Result<std::string> urlScheme(std::string_view raw);

// A URL that libcurl accepted, split into the parts the fetch needs.
class targetURL {
 public:
  // Parses `raw`, which urlScheme accepted; spaces and bytes outside ASCII
  // are percent-encoded, any scheme is kept (the caller refuses unsupported
  // ones with the scheme in the message).
  static Result<targetURL> Parse(std::string_view raw);

  // The URL that a Location header value names, relative to this one.
  Result<targetURL> Resolve(std::string_view location) const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // IPv6 without brackets
  const std::string& port() const { return port_; }      // explicit or the scheme's default

 private:
  struct urlDeleter {
    void operator()(CURLU* u) const { curl::curlApi().url_cleanup(u); }
  };
  using urlHandle = std::unique_ptr<CURLU, urlDeleter>;

  static Result<targetURL> From(urlHandle h);

  urlHandle handle_;
  std::string text_, scheme_, host_, port_;
};

}  // namespace brintel::provision
