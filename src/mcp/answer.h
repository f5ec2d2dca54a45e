// Answers sized for a model: a method's outcome as a tools/call result, its
// text cut at a number of characters with a notice of what was left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "run/runner.h"

namespace brintel::mcp {

// Characters of answer text a result carries by default.
inline constexpr size_t kDefaultMaxChars = 50000;

// A text cut to at most `max_chars` characters (code points): at the last
// line break that fits, or within the line when none does.
struct CutText {
  std::string text;
  size_t total_chars = 0;  // of the whole text
  size_t kept_chars = 0;
  bool cut = false;
};
CutText CutAtLineBreak(std::string_view text, size_t max_chars);

// The rows of the JSON arrays that duckdb -json prints (one per statement
// that returns rows), each as its text. A text cut off inside a row (at the
// output cap) gives the rows before it; `complete` is false then.
struct JsonRows {
  std::vector<std::string_view> rows;
  bool complete = true;
};
JsonRows SplitJsonRows(std::string_view text);

// The tools/call result (compact JSON) of a method's outcome. `rows` asks
// for the JSON rows form: the text is one JSON array of whole rows, one row
// per line, and structuredContent carries {"rows":[...],"truncated":B}.
// A non-zero exit, a kill or a deadline is a result with isError.
std::string ToolResult(const run::RunOutcome& outcome, bool rows, size_t max_chars,
                       std::string_view timeout_text);

// An error result whose text is `message` (a launch failure, or arguments
// that do not fit the tool).
std::string ToolError(std::string_view message);

}  // namespace brintel::mcp
