/*
 * Checks how request URLs are parsed and how a redirect's Location is resolved against the URL
 * that gave it. The first test reads just the scheme and compares whole error texts; the second
 * parses one base and resolves every target from it, so the base must stay unchanged between rows.
 */
#include "provision/request_url.h"

#include <gtest/gtest.h>

namespace brintel::provision {
namespace {

TEST(RequestUrlTest, SchemeAndParseFailures) {
  // An empty error marks a row that must parse, so a row with neither scheme nor error is a valid
  // relative reference. A scheme cannot start with a digit: "a:b/c" has scheme "a", but "1a:b/c"
  // is read as a path.
  struct {
    std::string raw, scheme, error;
  } cases[] = {
      {"https://example.com/duckdb.gz", "https", ""},
      {"HTTP://example.com/x", "http", ""},
      {"example.com/duckdb", "", ""},
      {"", "", ""},
      {"mailto:someone", "mailto", ""},
      {"http://[::1]:8080/x", "http", ""},
      {"http://h/a b#frag", "http", ""},
      {"http://h/%zz", "", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h/x#%z", "", "parse \"http://h/x#%z\": invalid URL escape \"%z\""},
      {"http://h/x\n", "", "parse \"http://h/x\\n\": net/url: invalid control character in URL"},
      {"://h/x", "", "parse \"://h/x\": missing protocol scheme"},
      {"a:b/c", "a", ""},
      {"1a:b/c", "", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      {"http://[::1/x", "", "parse \"http://[::1/x\": missing ']' in host"},
      {"http://h:8o/x", "", "parse \"http://h:8o/x\": invalid port \":8o\" after host"},
      {"http://h{x}/", "", "parse \"http://h{x}/\": invalid character \"{\" in host name"},
      {"http://a b@h/", "", "parse \"http://a b@h/\": net/url: invalid userinfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    Result<std::string> got = urlScheme(c.raw);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.scheme);
    } else {
      ASSERT_FALSE(got.ok()) << *got;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(RequestUrlTest, ResolvesRedirectTargets) {
  Result<targetURL> base = targetURL::Parse("http://Example.com:8080/dir/file?q=1");
  ASSERT_TRUE(base.ok()) << base.error().message();
  EXPECT_EQ(base->scheme(), "http");
  EXPECT_EQ(base->port(), "8080");
  // "../up" drops "file" from /dir/file, then climbs from /dir/ to /, giving /up. A target that
  // names its own host does not inherit 8080: its port is the default of its scheme.
  struct {
    std::string location, text, port;
  } cases[] = {
      {"other", "http://Example.com:8080/dir/other", "8080"},
      {"/root", "http://Example.com:8080/root", "8080"},
      {"../up", "http://Example.com:8080/up", "8080"},
      {"https://[::1]/x", "https://[::1]/x", "443"},
      {"//cdn.example/y", "http://cdn.example/y", "80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    Result<targetURL> got = base->Resolve(c.location);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->text(), c.text);
    EXPECT_EQ(got->port(), c.port);
  }
  Result<targetURL> v6 = base->Resolve("https://[::1]/x");
  ASSERT_TRUE(v6.ok());
  // The brackets stay in the URL text but are not part of the host.
  EXPECT_EQ(v6->host(), "::1");
}

}  // namespace
}  // namespace brintel::provision
