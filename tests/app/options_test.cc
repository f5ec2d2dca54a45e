/*
 * Checks how command-line arguments become options, how the usage text reads and which folder
 * counts as the app's. ParseOptions and AppDir run over tables of inputs and expected results,
 * while Usage is compared with one literal text. The tests share no state, so a row can be added
 * without touching the others.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace brintel::app {
namespace {

// Parsing ends without an error at "--", at "-" or at the first plain word. That is why "-manifest
// /m" after "--" leaves the manifest empty, and why the unknown "-nope" after "stray" still gives
// kOk.
TEST(ParseOptions, AllFormsSetTheSameOption) {
  struct Case {
    std::vector<std::string> args;
    std::string socket;
    std::string manifest;
  } cases[] = {
      {{"-socket=/p"}, "/p", ""},
      {{"--socket", "/p"}, "/p", ""},
      {{"--socket=/p"}, "/p", ""},
      {{"-socket", "/p"}, "/p", ""},
      {{"-socket", "-manifest"}, "-manifest", ""},   // a value may begin with "-"
      {{"-socket", "/a", "--socket=/b"}, "/b", ""},  // the last one wins
      {{"--socket="}, "", ""},
      {{"-socket", "/p", "--", "-manifest", "/m"}, "/p", ""},
      {{"-socket", "/p", "-", "-manifest", "/m"}, "/p", ""},
      {{"-socket", "/p", "stray", "-nope"}, "/p", ""},
      {{"-manifest", "/srv/app/manifest.json", "-addr", "a", "-db", "d", "-identity", "i",
        "-cap-state", "c", "-socket", "/s"},
       "/s",
       "/srv/app/manifest.json"},
  };
  for (const auto& c : cases) {
    auto out = ParseOptions(c.args);
    // The first row that does not parse ends the test. The message indexes args[0], so a row needs
    // at least one argument.
    ASSERT_EQ(out.kind, ParseOutcome::kOk) << c.args[0] << ": " << out.message;
    EXPECT_EQ(out.options.socket, c.socket) << c.args[0];
    EXPECT_EQ(out.options.manifest, c.manifest) << c.args[0];
  }
}

// An unknown option is reported with one dash and without its value, so "--nope=1" gives "-nope",
// while bad syntax is quoted as typed.
TEST(ParseOptions, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
    std::string message;
  } cases[] = {
      {{"-nope"}, ParseOutcome::kError, "flag provided but not defined: -nope"},
      {{"--nope=1"}, ParseOutcome::kError, "flag provided but not defined: -nope"},
      {{"-socket"}, ParseOutcome::kError, "flag needs an argument: -socket"},
      {{"---x"}, ParseOutcome::kError, "bad flag syntax: ---x"},
      {{"-=x"}, ParseOutcome::kError, "bad flag syntax: -=x"},
      {{"-h"}, ParseOutcome::kHelp, ""},
      {{"-help"}, ParseOutcome::kHelp, ""},
      {{"--h"}, ParseOutcome::kHelp, ""},
      {{"--help"}, ParseOutcome::kHelp, ""},
      {{"-socket", "/p", "-help"}, ParseOutcome::kHelp, ""},
  };
  for (const auto& c : cases) {
    auto out = ParseOptions(c.args);
    EXPECT_EQ(out.kind, c.kind) << c.args[0];
    EXPECT_EQ(out.message, c.message) << c.args[0];
  }
}

TEST(Usage, ListsEveryOptionInNameOrder) {
  EXPECT_EQ(
      Usage("/usr/bin/brintel"),
      "Usage of /usr/bin/brintel:\n"
      "  -addr string\n    \tdaemon address (unused by this app)\n"
      "  -cap-state string\n    \tspend-cap state path (unused by this app)\n"
      "  -db string\n    \tper-app sqlite path (unused: this app is stateless)\n"
      "  -identity string\n    \tper-app identity path (unused by this app)\n"
      "  -manifest string\n    \tpath to the pinned manifest.json (its dir is the app root)\n"
      "  -socket string\n    \tunix socket path to listen on (provided by the vantle daemon)\n");
}

// A non-empty manifest path wins over the second argument. The result is normalised:
// "/srv//app/./sub/../manifest.json" gives "/srv/app", and a bare file name gives ".".
TEST(AppDir, ManifestDirectoryElseApp) {
  struct Case {
    std::string manifest, app, want;
  } cases[] = {
      {"/srv/app/manifest.json", "/opt/x", "/srv/app"},
      {"", "/opt/x", "/opt/x"},
      {"", "", ""},
      {"manifest.json", "/opt/x", "."},
      {"/srv//app/./sub/../manifest.json", "", "/srv/app"},
      {"/manifest.json", "", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppDir(c.manifest, c.app), c.want) << c.manifest;
}

}  // namespace
}  // namespace brintel::app
