/*
 * Checks how local paths are got from the roots a client lists, one URI at a time and for a whole
 * result, and how its capabilities show whether it has roots to ask for.
 */
#include "mcp/roots.h"

#include <gtest/gtest.h>

namespace brintel::mcp {
namespace {

// The scheme's case, a trailing slash and ".." are normalized. Refused are another host, a cut-off
// escape (%2), an escaped newline (%0A) and a query.
TEST(FileUriPath, LocalFilesOnly) {
  const struct {
    std::string uri;
    std::optional<std::string> want;
  } cases[] = {
      {"file:///data/shop", "/data/shop"},
      {"FILE:///data/", "/data"},
      {"file://localhost/a%20b/c", "/a b/c"},
      {"file:///a/../etc", "/etc"},
      {"file://host/data", std::nullopt},
      {"file:data", std::nullopt},
      {"https://example.com/data", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%0Ab", std::nullopt},
      {"file:///a?x=1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUriPath(c.uri), c.want) << c.uri;
}

// A root that is not a file is skipped, but an entry without a "uri" fails the whole result. An
// empty list is a success.
TEST(RootPaths, FileRootsOfTheResult) {
  auto got = RootPaths(
      R"({"roots":[{"uri":"file:///a","name":"a"},{"uri":"https://x/"},{"uri":"file:///b/c/"}]})");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (std::vector<std::string>{"/a", "/b/c"}));
  EXPECT_TRUE(RootPaths(R"({"roots":[]})").ok());
  for (const char* bad : {"{}", R"({"roots":{}})", R"({"roots":[{"name":"a"}]})", "[]"}) {
    EXPECT_FALSE(RootPaths(bad).ok()) << bad;
  }
  EXPECT_TRUE(OffersRoots(R"({"roots":{"listChanged":true}})"));
  EXPECT_TRUE(OffersRoots(R"({"roots":{}})"));
  EXPECT_FALSE(OffersRoots(R"({"sampling":{}})"));
  EXPECT_FALSE(OffersRoots("{}"));
}

}  // namespace
}  // namespace brintel::mcp
