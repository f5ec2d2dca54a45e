/*
 * Pins down the help document callers receive: its exact opening text, its table of methods, the
 * handler that returns it and the app version read from a manifest file. The document is built
 * once for the catalogue test and then taken apart with the JSON decoder, with Member lifting
 * values out as raw JSON text, so expected strings keep their quotes. The order of methods and of
 * the keys inside each is checked as well as their presence, so a reordering fails here too.
 */
#include "app/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/json.h"

namespace brintel::app {
namespace {

// Copies the raw text out, so the result does not depend on `object` staying alive. An absent name
// gives an empty string, and of duplicate names the last one counts. Nested values are reached by
// calling it on its own result.
std::string Member(std::string_view object, std::string_view name) {
  auto members = json::DecodeObject(object);
  EXPECT_TRUE(members.ok());
  std::string raw;
  for (const auto& m : *members) {
    if (m.name == name) raw = m.raw;
  }
  return raw;
}

TEST(HelpDoc, CatalogueShape) {
  const std::string doc = EncodeHelpDoc("1.2.0");
  // With start position 0, rfind can match only at the very beginning, so this tests a prefix.
  EXPECT_EQ(
      doc.rfind(
          R"x({"app":"io.vantle.duckdb","version":"1.2.0","description":"DuckDB )x" BRINTEL_DUCKDB_VERSION
          R"x( as a native CLI for agents: an in-process analytical SQL database (think \"SQLite for analytics\") with zero server)x",
          0),
      0u);
  EXPECT_NE(
      doc.find(
          R"(,"duration_classes":{"fast":"\u003c~1s — status or cheap call","med":"~1-5s — moderate work","slow":"~5-30s — heavy / multi-step"},"methods":[{"method":"duckdb.query","kind":"utility","summary":"Run a SQL statement)"),
      std::string::npos);
  EXPECT_EQ(doc.find('<'), std::string::npos);  // written as \u003c
  EXPECT_EQ(doc.find('>'), std::string::npos);
  EXPECT_EQ(doc.find('&'), std::string::npos);
  EXPECT_TRUE(json::Valid(doc));

  // Rows stand in document order and are compared by index. `params` lists the parameter names in
  // their order, joined by commas, and is empty for a method that takes none.
  struct Row {
    std::string method, kind, params, duration;
    bool roundtrip;
  } rows[] = {
      {"duckdb.query", "utility", "database,sql", "med", false},
      {"duckdb.query_csv", "utility", "database,sql", "med", false},
      {"duckdb.query_json", "utility", "database,sql", "med", false},
      {"duckdb.query_markdown", "utility", "database,sql", "med", false},
      {"duckdb.file", "utility", "database,file", "med", false},
      {"duckdb.tables", "utility", "database", "fast", false},
      {"duckdb.schema", "utility", "database", "fast", false},
      {"duckdb.exec", "utility", "args,stdin", "med", false},
      {"duckdb.cli_help", "utility", "", "fast", false},
      {"duckdb.version", "utility", "", "fast", false},
      {"duckdb.help", "meta", "", "fast", true},
  };
  const std::string methods_raw = Member(doc, "methods");
  auto methods = json::DecodeArray(methods_raw);
  ASSERT_TRUE(methods.ok());
  // Fatal on a mismatch, because the loop and the lookup of entry 10 below index by position.
  ASSERT_EQ(methods->size(), std::size(rows));
  // The first method's text for `database` is the reference: each other method that takes the
  // parameter must describe it in the same words.
  const std::string database = Member(Member((*methods)[0], "params"), "database");
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string_view m = (*methods)[i];
    const Row& row = rows[i];
    auto members = json::DecodeObject(m);
    ASSERT_TRUE(members.ok());
    // Every name gets a trailing comma, so duckdb.version must give
    // "method,kind,summary,duration," exactly. A method without parameters thus has no "params"
    // key at all, not an empty object.
    std::string names;
    for (const auto& mem : members.value()) names += mem.name + ",";
    std::string want_names = std::string("method,kind,summary,") +
                             (row.params.empty() ? "" : "params,") + "duration," +
                             (row.roundtrip ? "typical_roundtrip," : "");
    EXPECT_EQ(names, want_names) << row.method;
    EXPECT_EQ(Member(m, "method"), "\"" + row.method + "\"");
    EXPECT_EQ(Member(m, "kind"), "\"" + row.kind + "\"");
    EXPECT_EQ(Member(m, "duration"), "\"" + row.duration + "\"");
    if (!row.params.empty()) {
      std::string keys;
      const std::string params = Member(m, "params");
      auto param_members = json::DecodeObject(params);
      ASSERT_TRUE(param_members.ok());
      for (const auto& p : param_members.value()) keys += p.name + ",";
      EXPECT_EQ(keys, row.params + ",") << row.method;
      // True for "database" alone and for "database,sql"; the "args,stdin" row has no such
      // parameter to compare.
      if (row.params.rfind("database", 0) == 0) {
        EXPECT_EQ(Member(Member(m, "params"), "database"), database) << row.method;
      }
    }
  }
  EXPECT_EQ(Member((*methods)[10], "typical_roundtrip"), "\"instant (local, no backend call)\"");
  EXPECT_NE(
      doc.find(
          R"x("stdin":"string — optional text piped to the CLI's stdin (e.g. a multi-statement SQL session)")x"),
      std::string::npos);
  // The text runs from the end of a summary into its params, so it also checks that quotes inside
  // an example stay escaped.
  EXPECT_NE(
      doc.find(
          R"x(SELECT sum(x) FROM t;\"}.","params":{"args":"array (required) — verbatim argv passed to the duckdb CLI, e.g. [\":memory:\",\"-csv\",\"-c\",\"SELECT 1\"]")x"),
      std::string::npos);
}

TEST(HelpHandler, SameDocumentForAnyRequest) {
  ipc::Handler h = helpHandler("9.9");
  const std::string want = EncodeHelpDoc("9.9");
  // Empty, null, an array, a wrongly typed member and text that is not JSON: none of them may turn
  // the answer into an error.
  for (std::string payload : {"", "null", "[1,2]", "{\"database\":3}", "garbage"}) {
    auto got = h(Context::Background(), {"req", "1", "duckdb.help", "", 0, payload, ""});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want);
  }
}

TEST(ReadAppVersion, FromTheManifestElseUnknown) {
  char dir[] = "/tmp/brintel-help-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/manifest.json";
  // The key matches in any letter case, and a number or an empty string does not count as a
  // version. In the last case a null after "1.3" leaves the earlier value standing.
  struct Case {
    std::string content;
    std::string want;
  } cases[] = {
      {R"({"app_version":"1.2.0","other":[1]})", "1.2.0"},
      {R"({"APP_VERSION":"2.0"})", "2.0"},
      {R"({"app_version":2})", "unknown"},
      {R"({"app_version":""})", "unknown"},
      {R"({"name":"x"})", "unknown"},
      {"not json", "unknown"},
      {"null", "unknown"},
      {R"({"app_version":"1.3","app_version":null})", "1.3"},
  };
  for (const auto& c : cases) {
    // The temporary stream truncates the previous case's content and is closed at the end of the
    // statement, so the text is on file before it is read.
    std::ofstream(path) << c.content;
    EXPECT_EQ(readAppVersion(path), c.want) << c.content;
  }
  EXPECT_EQ(readAppVersion(""), "unknown");
  std::remove(path.c_str());
  EXPECT_EQ(readAppVersion(path), "unknown");
  // A directory where the manifest should be reads as unknown, no exception.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(readAppVersion(path), "unknown");
  // Here the path names a directory, and it has to go first because rmdir takes only empty
  // directories.
  rmdir(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace brintel::app
