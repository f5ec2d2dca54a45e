/*
 * Checks how the output of a finished program becomes the answer to a tool call. CutAtLineBreak
 * and SplitJsonRows are tested alone first, one for shortening text and the other for finding
 * whole rows in JSON output. ToolResult is then given made-up outcomes, and its JSON is compared
 * as text, so member order and escaping count as well as the values. No program runs here: Exited
 * fills in each outcome by hand.
 */
#include "mcp/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace brintel::mcp {
namespace {

// The example text is 8 characters long, so a limit of 8 leaves it whole. At 7 the cut falls back
// to the second line break. At 5 the limit ends exactly where that break stands, so the line
// before it is still kept in full.
TEST(CutAtLineBreak, CutsAtTheLastLineBreakThatFits) {
  struct Case {
    std::string text;
    size_t max;
    std::string kept;
    bool cut;
  } cases[] = {
      {"ab\ncd\nef", 8, "ab\ncd\nef", false},
      {"ab\ncd\nef", 7, "ab\ncd", true},
      {"ab\ncd\nef", 5, "ab\ncd", true},
      {"ab\ncd\nef", 4, "ab", true},
      {"abcdef", 4, "abcd", true},  // no line break: cut within the line
      // Characters, not bytes: "é" is two bytes, one character.
      {"éé\néé\néé", 5, "éé\néé", true},
      {"éééé", 3, "ééé", true},
      {"", 1, "", false},
  };
  for (const Case& c : cases) {
    CutText got = CutAtLineBreak(c.text, c.max);
    EXPECT_EQ(got.text, c.kept) << c.text << " @" << c.max;
    EXPECT_EQ(got.cut, c.cut) << c.text << " @" << c.max;
  }
}

// Empty text counts as complete with no rows, just as "[]" does. Only an array left open makes
// complete false, and the unfinished row is dropped, not returned in part.
TEST(SplitJsonRows, RowsOfEveryArrayAndNoneCutOff) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
    bool complete;
  } cases[] = {
      {R"([{"a":1},
{"a":2}])",
       {R"({"a":1})", R"({"a":2})"},
       true},
      {"[]", {}, true},
      {"", {}, true},
      // Brackets and quotes inside strings do not count.
      {R"([{"s":"]},{\"x"},{"t":[1,{"u":2}]}])",
       {R"({"s":"]},{\"x"})", R"({"t":[1,{"u":2}]})"},
       true},
      // One array per statement.
      {"[{\"a\":1}]\n[{\"b\":2}]", {R"({"a":1})", R"({"b":2})"}, true},
      // Output cut at the cap inside a row: the whole rows before it.
      {R"([{"a":1},
{"a":2},
{"a":"tru)",
       {R"({"a":1})", R"({"a":2})"},
       false},
  };
  for (const Case& c : cases) {
    JsonRows got = SplitJsonRows(c.text);
    EXPECT_EQ(std::vector<std::string>(got.rows.begin(), got.rows.end()), c.rows) << c.text;
    EXPECT_EQ(got.complete, c.complete) << c.text;
  }
}

// Fields not set here keep their defaults. The deadline and cap cases set theirs on the returned
// value.
run::RunOutcome Exited(int exit, std::string out, std::string err = "") {
  run::RunOutcome o;
  o.exit = exit;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

TEST(ToolResult, RowsStayValidJsonWhenCut) {
  std::string out = "[";
  for (int i = 0; i < 100; ++i)
    out += (i ? ",\n" : "") + std::string("{\"i\":") + std::to_string(i) + "}";
  out += "]";
  // Four rows with their brackets, commas and line breaks take 36 characters and a fifth would
  // make 45, so a limit of 40 keeps four and the array is closed again after them.
  const std::string result = ToolResult(Exited(0, out), true, 40, "60s");
  ASSERT_TRUE(json::Valid(result)) << result;
  EXPECT_NE(result.find(R"("text":"[{\"i\":0},\n{\"i\":1},\n{\"i\":2},\n{\"i\":3}]")"),
            std::string::npos)
      << result;
  EXPECT_NE(
      result.find(
          R"("structuredContent":{"rows":[{"i":0},{"i":1},{"i":2},{"i":3}],"truncated":true})"),
      std::string::npos)
      << result;
  EXPECT_NE(result.find("4 of 100 rows shown, 96 left out"), std::string::npos) << result;
  EXPECT_EQ(result.find('\n'), std::string::npos);  // one message, one line
}

TEST(ToolResult, OutcomesAsResults) {
  struct Case {
    run::RunOutcome outcome;
    std::string want;
  } cases[] = {
      {Exited(0, "v1.2.3"), R"({"content":[{"type":"text","text":"v1.2.3"}],"isError":false})"},
      {Exited(0, ""), R"j({"content":[{"type":"text","text":"(no output)"}],"isError":false})j"},
      {Exited(1, "", "Parser Error: x"),
       R"({"content":[{"type":"text","text":"Parser Error: x"}],"isError":true})"},
      {Exited(1, "partial", "Error: y"),
       R"({"content":[{"type":"text","text":"partial\nError: y"}],"isError":true})"},
      {Exited(3, ""),
       R"({"content":[{"type":"text","text":"brintel: the program exited with status 3"}],"isError":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolResult(c.outcome, false, 100, "60s"), c.want);

  // The context error picks the message here, not the exit status of -1, which would otherwise
  // read as a status line. The "60s" argument only supplies the wording.
  run::RunOutcome late = Exited(-1, "");
  late.context_err = ErrDeadlineExceeded;
  EXPECT_EQ(
      ToolResult(late, false, 100, "60s"),
      R"({"content":[{"type":"text","text":"brintel: the call ran past its 60s deadline and was stopped"}],"isError":true})");

  // The five characters are well under the limit of 100, so the note can only come from the
  // stdout_truncated flag.
  run::RunOutcome capped = Exited(0, "a\nb\nc");
  capped.stdout_truncated = true;
  const std::string result = ToolResult(capped, false, 100, "60s");
  EXPECT_NE(result.find("passed the service's 4 MiB cap"), std::string::npos) << result;
}

}  // namespace
}  // namespace brintel::mcp
