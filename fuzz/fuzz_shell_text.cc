// The duckdb program's own parsers of untrusted text: the statement splitter
// (whole text and line by line), the dot-command word splitter, and the
// command line (the input split at NUL bytes).
#include <string>
#include <string_view>
#include <vector>

#include "commands/dot_commands.h"
#include "commands/options.h"
#include "text/statement_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Pieces lie inside the text, in order, without overlap.
  const char* end = text.data();
  for (std::string_view piece : shell::SplitStatements(text)) {
    if (piece.data() < end || piece.data() + piece.size() > text.data() + text.size()) {
      __builtin_trap();
    }
    end = piece.data() + piece.size();
  }

  shell::StatementSplitter splitter;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    splitter.AddLine(text.substr(start, nl - start));
    if (splitter.Complete() && splitter.Blank()) __builtin_trap();
    if (splitter.Complete()) splitter.Clear();
    start = nl + 1;
  }

  // No word keeps a NUL byte: paths and patterns are passed on as C strings.
  for (const std::string& word : shell::SplitDotWords(text)) {
    if (word.find('\0') != std::string::npos) __builtin_trap();
  }

  std::vector<std::string> words(1);
  for (char c : text) {
    if (c == '\0') {
      words.emplace_back();
    } else {
      words.back().push_back(c);
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  shell::Invocation invocation;
  std::string error;
  if (!shell::ParseCommandLine(static_cast<int>(words.size()), argv.data(), &invocation, &error) &&
      error.empty()) {
    __builtin_trap();
  }
  return 0;
}
