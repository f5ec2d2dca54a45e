/*
 * Checks which proxy a request goes through, given its scheme, host and port and a NO_PROXY list;
 * an empty answer means a direct connection. Each table row builds a fresh proxyConfig, so no
 * state passes from row to row, and the trace names the row that failed. A second test covers how
 * a SOCKS proxy address is rewritten.
 */
#include "provision/proxy_env.h"

#include <gtest/gtest.h>

namespace brintel::provision {
namespace {

TEST(ProxyEnvTest, ChoosesProxyBySchemeAndNoProxyRules) {
  // The two addresses differ so that a row shows which setting the scheme chose. A scheme with
  // neither, such as ftp, gets the empty string.
  const std::string hp = "http://proxy.corp:3128", hsp = "http://tls-proxy.corp:3128";
  struct {
    std::string noProxy, scheme, host, port, want;
  } cases[] = {
      {"", "http", "example.com", "80", hp},
      {"", "https", "example.com", "443", hsp},
      {"", "ftp", "example.com", "21", ""},
      // Loopback is never proxied, whatever NO_PROXY says.
      {"", "http", "localhost", "80", ""},
      {"", "http", "LocalHost", "80", ""},
      {"", "http", "127.0.0.1", "80", ""},
      {"", "http", "127.200.3.4", "8080", ""},
      {"", "https", "::1", "443", ""},
      {"", "http", "::ffff:127.0.0.1", "80", ""},
      {"", "http", "128.0.0.1", "80", hp},
      {"*", "http", "example.com", "80", ""},
      // A name matches itself and its subdomains; a leading "." or "*."
      // only the subdomains.
      {"example.com", "http", "example.com", "80", ""},
      {"example.com", "http", "a.example.com", "80", ""},
      {"example.com", "http", "badexample.com", "80", hp},
      {".example.com", "http", "example.com", "80", hp},
      {".example.com", "http", "a.example.com", "80", ""},
      {"*.example.com", "http", "a.b.example.com", "80", ""},
      {" Example.COM ", "http", "EXAMPLE.com", "80", ""},
      {"example.com:8080", "http", "example.com", "80", hp},
      {"example.com:8080", "http", "example.com", "8080", ""},
      {"other.org,example.com", "https", "example.com", "443", ""},
      // Addresses and ranges.
      {"10.0.0.0/8", "http", "10.1.2.3", "80", ""},
      {"10.0.0.0/8", "http", "11.1.2.3", "80", hp},
      {"192.168.1.7", "http", "192.168.1.7", "80", ""},
      {"192.168.1.7:81", "http", "192.168.1.7", "80", hp},
      {"[2001:db8::1]:80", "http", "2001:db8::1", "80", ""},
      {"2001:db8::/32", "https", "2001:db8:1::5", "443", ""},
      {"2001:db8::/32", "https", "2001:db9::5", "443", hsp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noProxy + " " + c.scheme + "://" + c.host + ":" + c.port);
    proxyConfig config(hp, hsp, c.noProxy);
    EXPECT_EQ(config.ProxyFor(c.scheme, c.host, c.port), c.want);
  }
}

TEST(ProxyEnvTest, SocksProxiesResolveRemotely) {
  // With socks5h the host name goes to the proxy to be looked up, while socks5 would have the
  // client resolve it. The https proxy is empty here, and https must not fall back to the http
  // one.
  proxyConfig config("socks5://127.0.0.2:1080", "", "");
  EXPECT_EQ(config.ProxyFor("http", "example.com", "80"), "socks5h://127.0.0.2:1080");
  EXPECT_EQ(config.ProxyFor("https", "example.com", "443"), "");
}

}  // namespace
}  // namespace brintel::provision
