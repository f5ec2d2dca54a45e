/*
 * Runs the session at a terminal: each turn flushes the output, shows the prompt, reads an entry
 * from the line editor, stores it in the history and runs it as a stream. The editor calls back
 * through hooks to learn whether an entry is whole, to colour it and to complete it. Prompt parts
 * and SQL completions are queries on the same Shell that runs the typed text.
 */
#include "session/interactive.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "output/input_highlight.h"
#include "output/terminal_colors.h"
#include "session/interrupt.h"
#include "terminal/history.h"
#include "terminal/line_editor.h"
#include "text/sql_text.h"
#include "text/statement_splitter.h"

namespace shell {
namespace {

// The first cell `sql` returns, or empty.
std::string FirstCell(Shell& sh, const std::string& sql) {
  Shell::Cells rows;
  size_t columns = 0;
  // A failed query, no rows, no columns and a NULL first cell all give empty text, so a bad prompt
  // query cannot keep the prompt from showing.
  if (sh.QueryCells(sql, &rows, &columns) || rows.empty() || rows[0].empty() || !rows[0][0]) {
    return "";
  }
  return *rows[0][0];
}

std::string SettingText(Shell& sh, const std::string& name) {
  if (name == "current_database") return FirstCell(sh, "SELECT current_database()");
  if (name == "current_schema") return FirstCell(sh, "SELECT current_schema()");
  // The schema only when it is not main.
  if (name == "current_database_and_schema") {
    return FirstCell(sh,
                     "SELECT current_database() || CASE current_schema() WHEN 'main' THEN '' ELSE "
                     "'.' || current_schema() END");
  }
  if (name == "memory_usage") {
    return FirstCell(
        sh,
        "SELECT formatReadableDecimalSize(sum(memory_usage_bytes)::BIGINT) FROM duckdb_memory()");
  }
  if (name == "memory_limit") return FirstCell(sh, "SELECT current_setting('memory_limit')");
  return "";
}

std::string ColorCode(const Highlight& highlight, const std::string& name) {
  // With highlighting off, colour parts simply vanish from the prompt.
  if (!highlight.enabled) return "";
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "reset") return "\x1b[00m";
  if (lower == "bold") return "\x1b[1m";
  if (lower == "underline") return "\x1b[4m";
  const TerminalColor* color = FindTerminalColor(name);
  return color ? std::string("\x1b[") + color->code + "m" : "";
}

std::vector<Completion> Candidates(Shell& sh, const std::vector<std::string>& dot_commands,
                                   std::string_view text) {
  std::vector<Completion> candidates;
  // A dot-command's name is completed from the names, its arguments not.
  if (!text.empty() && text[0] == '.') {
    if (text.find_first_of(" \t\n") != std::string_view::npos) return candidates;
    for (const std::string& name : dot_commands) {
      // The names carry their leading dot, so the completion replaces the text from position 0.
      if (name.starts_with(text)) candidates.push_back({0, name, 0});
    }
    return candidates;
  }
  Shell::Cells rows;
  size_t columns = 0;
  std::string sql =
      "SELECT suggestion, suggestion_start, extra_char, suggestion_score FROM sql_auto_complete(" +
      SqlLiteral(text) + ")";
  // The loop below reads row[0] to row[3], so fewer than four columns cannot be used.
  if (sh.QueryCells(sql, &rows, &columns) || columns < 4) return candidates;
  for (const auto& row : rows) {
    if (!row[0] || !row[1]) continue;
    size_t start = std::strtoull(row[1]->c_str(), nullptr, 10);
    // The extra character follows the suggestion unless it already ends
    // with it (a file name's closing quote, a directory's slash).
    std::string taken = *row[0];
    if (row[2] && !taken.ends_with(*row[2])) taken += *row[2];
    // A missing score counts as 0; the suggestion itself is still offered.
    size_t score = row[3] ? std::strtoull(row[3]->c_str(), nullptr, 10) : 0;
    candidates.push_back({start, std::move(taken), score});
  }
  return candidates;
}

// Runs typed text as standard input's lines are run.
bool RunTyped(Shell& sh, std::string& text) {
  // The stream reads from the string's own buffer, so text has to stay in place until fclose. The
  // session skips blank entries before it calls this, so the size is not zero.
  FILE* in = fmemopen(text.data(), text.size(), "r");
  if (!in) return false;
  bool ok = sh.RunStream(in, Source::kStdin);
  fclose(in);
  return ok;
}

}  // namespace

std::string PromptText(Shell& sh) {
  const Highlight& highlight = sh.settings().highlight;
  if (!sh.settings().prompt) {
    return highlight.Paint(HighlightElement::kPrompt, FirstCell(sh, "SELECT current_database()")) +
           " D ";
  }
  const std::string& spec = *sh.settings().prompt;
  std::string out;
  for (size_t i = 0; i < spec.size(); i++) {
    // A backslash makes the next character plain, so "\{" prints a brace. One at the very end of
    // the text prints itself.
    if (spec[i] == '\\' && i + 1 < spec.size()) {
      out += spec[++i];
      continue;
    }
    // A part ends at the first closing brace and so cannot contain one. An opening brace that is
    // never closed is printed as it is.
    size_t close = spec[i] == '{' ? spec.find('}', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      out += spec[i];
      continue;
    }
    std::string inside = spec.substr(i + 1, close - i - 1);
    // The loop's own step then moves past the closing brace.
    i = close;
    // Only the first colon splits: "{sql:SELECT 1::INT}" gives the type "sql" and the parameter
    // "SELECT 1::INT". A type that matches none of the three below adds nothing.
    size_t colon = inside.find(':');
    std::string type = inside.substr(0, colon);
    std::string parameter = colon == std::string::npos ? "" : inside.substr(colon + 1);
    if (type == "color") out += ColorCode(highlight, parameter);
    if (type == "setting") out += SettingText(sh, parameter);
    if (type == "sql") out += FirstCell(sh, parameter);
  }
  return out;
}

bool TypedTextComplete(std::string_view text) {
  StatementSplitter pending;
  size_t from = 0;
  // Using <= also visits the empty line after a final newline: in "SELECT 1;\n", of size 10, the
  // second pass starts at 10 and the loop ends with from at 11.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    // Only between statements can a leading '.' or '#' make a line stand alone; inside an open
    // statement the line belongs to the SQL.
    if (pending.Blank()) {
      pending.Clear();
      // A dot-command is whole on its line; a '#' line is skipped.
      if (!line.empty() && (line[0] == '.' || line[0] == '#')) continue;
    }
    pending.AddLine(line);
    if (pending.Complete()) pending.Clear();
  }
  return pending.Blank();
}

void RunTerminalSession(Shell& sh, std::vector<std::string> dot_commands) {
  History history;
  history.Load(DefaultHistoryPath());
  EditorHooks hooks;
  hooks.complete = TypedTextComplete;
  // A SIGINT that came before the prompt was up interrupts nothing typed
  // after it.
  hooks.ready = ClearInterrupt;
  hooks.paint = [&sh](std::string_view text) { return PaintInput(sh.settings().highlight, text); };
  hooks.paint_indent = [&sh](std::string_view blanks) {
    const Highlight& highlight = sh.settings().highlight;
    return highlight.enabled ? highlight.Paint(HighlightElement::kKeyword, blanks)
                             : std::string(blanks);
  };
  // Captures dot_commands by reference, which holds because the parameter lives until this
  // function returns, as long as the editor does.
  hooks.completions = [&sh, &dot_commands](std::string_view text) {
    return Candidates(sh, dot_commands, text);
  };
  // The editor keeps a pointer to history, which is declared earlier and so is destroyed after it.
  LineEditor editor(STDIN_FILENO, STDOUT_FILENO, &history, std::move(hooks));
  while (!sh.exit_request) {
    // Brings out what the last statement wrote before the prompt is drawn.
    sh.output().Flush();
    std::string text;
    EditResult got = editor.Read(PromptText(sh), &text);
    if (got == EditResult::kEnd) break;
    if (got == EditResult::kInterrupted) continue;
    // Added before the run, so a statement that fails or is interrupted can still be recalled.
    history.Add(text);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    bool ok = RunTyped(sh, text);
    // An interrupted statement ends only itself, but counts as failed, also
    // when the interrupt came before it started.
    if (Shell::Interrupted()) {
      sh.set_failed();
      continue;
    }
    // An interrupted statement has already gone back to the prompt above, so with bail on only an
    // ordinary failure ends the session.
    if (!ok && sh.bail == Bail::kOn) break;
  }
}

}  // namespace shell
