// The small parsers under the token checks: base64url, URLs, token files.
#include <gtest/gtest.h>

#include "auth/base64url.h"
#include "auth/http_url.h"
#include "auth/token_file.h"

namespace brintel::auth {
namespace {

TEST(Base64Url, RoundTripsAndRefusals) {
  // Lengths 0 to 3 cover each remainder of a three-byte group. The string with a zero byte needs
  // its explicit length, or it would end there, and the run of 0xfb encodes to text with both '-'
  // and '_'.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\xff\xfe\x00\x01", 4), std::string(100, '\xfb')}) {
    std::string text = EncodeBase64Url(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    Result<std::string> back = DecodeBase64Url(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes);
  }
  // The sixteen bits split into 111110, 111111 and 1111 padded with two zeros: 62, 63 and 60,
  // which are '-', '_' and '8'.
  EXPECT_EQ(EncodeBase64Url("\xfb\xff"), "-_8");
  // Besides padding and the standard alphabet's '+' and '/', a single leftover character is
  // refused, as six bits can't fill a byte. "Zh" decodes to 'f' with nonzero bits left over; only
  // "Zg" is its valid spelling.
  for (const char* bad : {"Zm9v=", "Zg==", "a+b/", "Z", "Zh", "Zm9vY", "Zm 9v"}) {
    EXPECT_FALSE(DecodeBase64Url(bad)) << bad;
  }
}

TEST(HttpUrl, ParsesAndDerivesWellKnownAddresses) {
  Result<HttpUrl> u = ParseHttpUrl("HTTPS://Auth.Example.com:8443/tenant1/");
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->Text(), "https://auth.example.com:8443/tenant1/");
  // The trailing slash of /tenant1/ is dropped before the addresses are built. An issuer without a
  // path gets two addresses, not three, because both OpenID forms are then the same.
  EXPECT_EQ(AuthorizationServerMetadataUrls(*u),
            (std::vector<std::string>{
                "https://auth.example.com:8443/.well-known/oauth-authorization-server/tenant1",
                "https://auth.example.com:8443/.well-known/openid-configuration/tenant1",
                "https://auth.example.com:8443/tenant1/.well-known/openid-configuration"}));
  Result<HttpUrl> root = ParseHttpUrl("https://[::1]");
  ASSERT_TRUE(root);
  // The host is stored without brackets, and they are put back when an address is written.
  EXPECT_EQ(root->host, "::1");
  EXPECT_EQ(AuthorizationServerMetadataUrls(*root),
            (std::vector<std::string>{"https://[::1]/.well-known/oauth-authorization-server",
                                      "https://[::1]/.well-known/openid-configuration"}));
  for (const char* bad :
       {"auth.example.com", "ftp://a.example.com", "https://", "https://a/b?c", "https://a/#f",
        "https://user@a/", "https://a:x/", "https://a/\"x\"", "https://[::1/",
        // Hosts whose text would read back as another URL.
        "http://::[2]:8080", "https://[mcp.example]/mcp", "https://a\"b/", "https://a b/",
        "https://[::1]x/"}) {
    EXPECT_FALSE(ParseHttpUrl(bad)) << bad;
  }
}

TEST(HttpUrl, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.9.8.7", "::1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  // The whole 127.x.x.x range counts, but a name that merely begins with localhost doesn't, nor
  // does an IPv4-mapped address outside that range.
  for (const char* host :
       {"128.0.0.1", "10.0.0.1", "::2", "localhost.example.com", "::ffff:1.2.3.4"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

TEST(TokenFile, ParsesLinesAndNamesTheBadOne) {
  const std::string digest(64, 'a');
  // Accepts CRLF, indentation, tabs, repeated spaces and upper-case hex. The second digest has no
  // scopes and still counts as an entry, while the comment and blank line don't, which makes two.
  Result<TokenSet> set = TokenSet::Parse(
      "# comment\r\n\n  " + digest + "\tduckdb:read  duckdb:write \n" + std::string(64, 'B') + "\n",
      "tokens");
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(set->size(), 2u);
  struct Bad {
    std::string text;
    std::string message;
  };
  for (const Bad& b : std::vector<Bad>{
           {"\n" + digest.substr(1) + " duckdb:read\n",
            "token file tokens line 2: not a SHA-256 in hex"},
           {digest + "g duckdb:read\n", "line 1: not a SHA-256 in hex"},
           {std::string(63, 'a') + "z\n", "line 1: not a SHA-256 in hex"},
       }) {
    Result<TokenSet> r = TokenSet::Parse(b.text, "tokens");
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().message().find(b.message), std::string::npos) << r.error().message();
    EXPECT_EQ(r.error().message().find(digest.substr(1, 20)), std::string::npos)
        << "the line's value is never echoed";
  }
}

}  // namespace
}  // namespace brintel::auth
