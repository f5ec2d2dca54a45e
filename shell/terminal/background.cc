/*
 * Asks the terminal for its background colour and classes the reply by luminance. AskBackground
 * collects bytes until the closing device attributes reply, then BackgroundFromAnswer parses the
 * whole text; no result means time ran out, while kUnknown means no usable colour.
 */
#include "terminal/background.h"

#include <chrono>
#include <cstdlib>

#include "terminal/terminal_io.h"

namespace shell {
namespace {

constexpr auto kWait = std::chrono::seconds(5);

// A colour component of exactly four hex digits, as a fraction of 65536.
std::optional<double> Component(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  char* end = nullptr;
  std::string digits(text);
  long value = std::strtol(digits.c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  // "8000" is 32768 / 65536 = 0.5, and "ffff" stays just below 1.
  return static_cast<double>(value) / 65536.0;
}

}  // namespace

Background BackgroundFromAnswer(std::string_view answer) {
  size_t at = answer.find("\x1b]11;rgb:");
  if (at == std::string_view::npos) return Background::kUnknown;
  // The prefix is 9 characters long, counting the escape as one.
  std::string_view rest = answer.substr(at + 9);
  size_t end = rest.find_first_of("\x07\x1b");
  if (end == std::string_view::npos) return Background::kUnknown;
  rest = rest.substr(0, end);
  size_t first = rest.find('/'), second = rest.rfind('/');
  // Equal positions mean a single slash, so a component is missing.
  if (first == std::string_view::npos || first == second) return Background::kUnknown;
  std::optional<double> r = Component(rest.substr(0, first));
  std::optional<double> g = Component(rest.substr(first + 1, second - first - 1));
  std::optional<double> b = Component(rest.substr(second + 1));
  if (!r || !g || !b) return Background::kUnknown;
  // The weights add up to 1, so a grey keeps its own value: "1e1e" three times gives about 0.12,
  // dark, and "8000" gives 0.5, unknown.
  double luminance = 0.2126 * *r + 0.7152 * *g + 0.0722 * *b;
  if (luminance < 0.38) return Background::kDark;
  if (luminance > 0.625) return Background::kLight;
  return Background::kUnknown;
}

std::optional<Background> AskBackground(int in, int out) {
  RawMode raw(in);
  if (!raw.ok()) return Background::kUnknown;
  WriteTerminal(out, "\x1b]11;?\x07\x1b[c");
  std::string answer;
  // Fixed once, so a slow trickle of bytes cannot extend the total wait.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return std::nullopt;
    char c;
    ReadStatus got = ReadByte(in, &c, static_cast<int>(left));
    if (got == ReadStatus::kTimeout) return std::nullopt;
    if (got == ReadStatus::kEnd) return Background::kUnknown;
    if (got != ReadStatus::kByte) continue;
    answer += c;
    // The device attributes come last: ESC [ ? … c.
    size_t da = answer.rfind("\x1b[?");
    // The letter c is also a hex digit, as in "cccc", so it ends the answer only after the
    // attributes prefix has arrived.
    if (c == 'c' && da != std::string::npos) return BackgroundFromAnswer(answer);
  }
}

}  // namespace shell
