/*
 * Turns the outcome of a program run into the compact JSON of a tools/call result, with its text
 * held to a budget of characters. ToolResult picks the form: a zero exit with rows asked for is
 * split into JSON rows and kept row by row, while other outcomes become plain text cut at a line
 * break. Both ways end in CallResult, which writes the JSON, and both add a notice as a second
 * text item when something was left out. The notice does not count towards the budget.
 */
#include "mcp/answer.h"

#include "base/context.h"
#include "base/json.h"
#include "base/text.h"

namespace brintel::mcp {
namespace {

constexpr std::string_view kNarrow =
    "ask for less: add a LIMIT, select only the columns needed, or aggregate";

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but one
// character.
size_t Chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Invalid UTF-8 as U+FFFD, so that the rows stay valid JSON in our answer.
std::string ValidText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    const text::Rune r = text::DecodeRune(s.substr(i));
    if (r.Invalid()) {
      text::AppendRune(out, text::kReplacementChar);
    } else {
      out.append(s.substr(i, r.size));
    }
    // Also steps over an invalid sequence, so its size must be at least 1 or the loop would not
    // end.
    i += r.size;
  }
  return out;
}

void AppendText(std::string& out, std::string_view text) {
  out += "{\"type\":\"text\",\"text\":";
  json::AppendString(out, text);
  out += "}";
}

// `kept` must not exceed `total`, as the difference is unsigned. In the capped case the true total
// is unknown, so the counts speak only of what was kept.
std::string Notice(size_t kept, size_t total, std::string_view unit, bool capped) {
  std::string n = "[brintel: answer cut: ";
  if (capped) {
    n += "the output passed the service's 4 MiB cap per call and its end was dropped; of what was "
         "kept, " +
         std::to_string(kept) + " of " + std::to_string(total) + " " + std::string(unit) +
         " are shown";
  } else {
    n += std::to_string(kept) + " of " + std::to_string(total) + " " + std::string(unit) +
         " shown, " + std::to_string(total - kept) + " left out";
  }
  n += "; " + std::string(kNarrow) + "]";
  return n;
}

// `text` and `notice` are escaped here, but `structured` is spliced in as it is and must already
// be JSON. An empty `notice` or `structured` leaves its part out.
std::string CallResult(std::string_view text, const std::string& notice,
                       const std::string& structured, bool is_error) {
  std::string out = "{\"content\":[";
  AppendText(out, text);
  if (!notice.empty()) {
    out.push_back(',');
    AppendText(out, notice);
  }
  out += "]";
  if (!structured.empty()) out += ",\"structuredContent\":" + structured;
  out += is_error ? ",\"isError\":true}" : ",\"isError\":false}";
  return out;
}

std::string RowsResult(const run::RunOutcome& o, size_t max_chars) {
  const std::string valid = ValidText(o.stdout_text);
  // The rows are views into `valid`, which must stay alive and unchanged while they are read.
  const JsonRows found = SplitJsonRows(valid);
  // Whole rows while they fit, the brackets and the line breaks counted.
  // The text has a row per line; the structured rows are one line, as every
  // message is.
  std::string text = "[", structured = "{\"rows\":[";
  // Starts at 2 for the brackets, and each row after the first adds 2 for ",\n". Two rows of 7
  // characters count 2 + 7 = 9, then 9 + 7 + 2 = 18, so a limit of 17 keeps one.
  size_t chars = 2;
  size_t kept = 0;
  std::string row;
  for (std::string_view printed : found.rows) {
    row.clear();
    if (json::AppendCompact(row, printed)) break;  // not JSON: the rows end here
    const size_t more = Chars(row) + (kept > 0 ? 2 : 0);
    if (chars + more > max_chars) break;
    if (kept > 0) {
      text += ",\n";
      structured += ",";
    }
    text.append(row);
    structured.append(row);
    chars += more;
    ++kept;
  }
  text += "]";
  const bool capped = o.stdout_truncated || !found.complete;
  // Fewer rows kept than found covers both a full budget and a row that was not JSON.
  const bool truncated = kept < found.rows.size() || capped;
  structured += "],\"truncated\":";
  structured += truncated ? "true}" : "false}";
  std::string notice;
  if (truncated) notice = Notice(kept, found.rows.size(), "rows", capped);
  return CallResult(text, notice, structured, false);
}

}  // namespace

CutText CutAtLineBreak(std::string_view text, size_t max_chars) {
  CutText c;
  c.total_chars = Chars(text);
  if (c.total_chars <= max_chars) {
    c.text = std::string(text);
    c.kept_chars = c.total_chars;
    return c;
  }
  // The byte where character number max_chars begins.
  size_t end = 0, n = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      // Stops on the first byte of a character, so a multi-byte character is never split.
      if (n == max_chars) break;
      ++n;
    }
    ++end;
  }
  // A line break right after the last character that fits counts too.
  size_t nl = text.substr(0, end + 1).rfind('\n');
  // For "ab\ncd" and a limit of 2, `end` is 2 and the search includes the break at 2, so the whole
  // line "ab" stays.
  if (nl != std::string_view::npos) end = nl;
  c.text = std::string(text.substr(0, end));
  c.kept_chars = Chars(c.text);
  c.cut = true;
  return c;
}

// Scans once, tracking bracket depth and strings; elements are what stands at depth 1. In
// [{"a":1},2] the object is pushed when its brace returns the depth to 1, and the 2 when the
// closing bracket brings it to 0. Several arrays in a row give one common list.
JsonRows SplitJsonRows(std::string_view text) {
  JsonRows out;
  int depth = 0;
  bool in_string = false, escaped = false;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // Tested before the depth changes, so an array's own opening bracket, met at depth 0, does not
    // start an element.
    if (depth == 1 && start == std::string_view::npos && !space && c != ',' && c != ']') {
      start = i;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
      if (depth == 1 && start != std::string_view::npos) {
        out.rows.push_back(text.substr(start, i + 1 - start));
        start = std::string_view::npos;
      }
      if (depth < 0) depth = 0;
    } else if (depth == 1 && c == ',' && start != std::string_view::npos) {
      out.rows.push_back(text::TrimSpace(text.substr(start, i - start)));  // a scalar element
      start = std::string_view::npos;
    }
    if (depth == 0 && c == ']' && start != std::string_view::npos) {
      out.rows.push_back(text::TrimSpace(text.substr(start, i - start)));
      start = std::string_view::npos;
    }
  }
  out.complete = depth == 0 && !in_string;
  return out;
}

std::string ToolError(std::string_view message) { return CallResult(message, "", "", true); }

std::string ToolResult(const run::RunOutcome& o, bool rows, size_t max_chars,
                       std::string_view timeout_text) {
  if (o.exit == 0 && rows) return RowsResult(o, max_chars);
  std::string text;
  bool is_error = o.exit != 0;
  if (!is_error) {
    text = o.stdout_text.empty() ? "(no output)" : o.stdout_text;
  } else {
    text = o.stdout_text;
    if (!o.stderr_text.empty()) text += (text.empty() ? "" : "\n") + o.stderr_text;
    // The deadline is tested before the negative exit, so that a call stopped for its time is not
    // reported as merely killed. The bare exit status is given only when the program printed
    // nothing.
    if (o.context_err.SameAs(ErrDeadlineExceeded)) {
      text += (text.empty() ? "" : "\n") + std::string("brintel: the call ran past its ") +
              std::string(timeout_text) + " deadline and was stopped";
    } else if (o.exit < 0) {
      text += (text.empty() ? "" : "\n") + std::string("brintel: the program was killed");
    } else if (text.empty()) {
      text = "brintel: the program exited with status " + std::to_string(o.exit);
    }
  }
  CutText cut = CutAtLineBreak(text, max_chars);
  const bool capped = o.stdout_truncated || o.stderr_truncated;
  std::string notice;
  if (cut.cut || capped) notice = Notice(cut.kept_chars, cut.total_chars, "characters", capped);
  return CallResult(cut.text, notice, "", is_error);
}

}  // namespace brintel::mcp
