// The bundled program's line editor: the input is what the terminal sends
// (keys, escape sequences, pastes, broken UTF-8), read from a pipe that ends
// where the input does; the first byte picks a terminal that moves its
// cursor or a plain one (TERM=dumb). Statements are edited one after another
// with hooks like the session's: a statement is complete at ";", painting
// adds colour codes, completion offers SQL words. Every edit ends, each one
// consuming input, and a statement handed over is text the
// keys could have made: no byte that was never typed or completed (but for
// a letter's case, which Alt-U/L/C change).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/history.h"
#include "terminal/line_editor.h"

using namespace shell;

namespace {

constexpr std::string_view kWords[] = {"SELECT", "SELECTED", "FROM", "from_csv", "WHERE"};

EditorHooks hooks() {
  EditorHooks h;
  h.complete = [](std::string_view text) {
    return text.find_last_not_of(" \n") != std::string_view::npos &&
           text[text.find_last_not_of(" \n")] == ';';
  };
  h.paint = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == ';')
        out += "\x1b[1m;\x1b[0m";
      else
        out += c;
    }
    return out;
  };
  h.completions = [](std::string_view before) {
    const size_t start = before.find_last_of(" \n(,") == std::string_view::npos
                             ? 0
                             : before.find_last_of(" \n(,") + 1;
    const std::string_view word = before.substr(start);
    std::vector<Completion> out;
    for (std::string_view w : kWords) {
      if (!word.empty() && w.size() >= word.size() &&
          std::equal(word.begin(), word.end(), w.begin(),
                     [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
        out.push_back({start, std::string(w)});
    }
    return out;
  };
  return h;
}

// Whether `byte` is one the editor may put in a statement: typed, from a
// completion word, or the line break of a statement of several lines.
bool mayHold(std::string_view input, char byte) {
  if (byte == '\n' || byte == '\t' || input.find(byte) != std::string_view::npos) return true;
  for (std::string_view w : kWords) {
    if (w.find(byte) != std::string_view::npos) return true;
  }
  return false;
}

// Alt-U/L/C change a letter's case: either case of one typed will do.
bool mayHoldEitherCase(std::string_view input, char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return mayHold(input, byte) || mayHold(input, static_cast<char>(std::toupper(c))) ||
         mayHold(input, static_cast<char>(std::tolower(c)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  setenv("TERM", data[0] % 4 == 0 ? "dumb" : "xterm-256color", 1);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) abort();
  if (input.size() > 60000) return close(pipe_fds[0]), close(pipe_fds[1]), 0;  // fits the pipe
  fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 16);
  if (write(pipe_fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) abort();
  close(pipe_fds[1]);
  // The screen: written, never read back.
  const int screen = memfd_create("screen", MFD_CLOEXEC);
  if (screen < 0) abort();

  History history;  // never loaded: nothing is written to a file
  LineEditor editor(pipe_fds[0], screen, &history, hooks());
  size_t edits = 0;
  for (;;) {
    std::string text;
    const EditResult r = editor.Read(data[0] % 3 == 0 ? "D " : "\x1b[32mD\x1b[0m ", &text);
    if (++edits > input.size() + 2) abort();  // an edit that read nothing
    if (r == EditResult::kEnd) break;
    for (char c : text) {
      if (!mayHoldEitherCase(input, c)) abort();
    }
    if (r == EditResult::kText) history.Add(text);
  }
  close(screen);
  close(pipe_fds[0]);
  return 0;
}
