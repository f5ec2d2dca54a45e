// Runs the built duckdb program with arguments and standard input, and
// collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace shell_test {

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when a signal ended the program
  int signal = 0;      // the signal that ended it, if one did
};

// Runs BRINTEL_BIN_DIR/duckdb in `dir` with only PATH in its environment, as
// the service runs it. Standard input is `input` (the null device when empty).
// `env` entries are added to the environment, and `fd3` (when given) is the
// program's descriptor 3.
Outcome RunDuckdb(const std::vector<std::string>& args, const std::string& input,
                  const std::string& dir, const std::vector<std::string>& env = {}, int fd3 = -1);

// As RunDuckdb, but standard input and output are pipes, as a shell pipeline
// gives them: `input` is written into one, and output is read from the other
// until its end or, when `out_lines` >= 0, until that many lines have come,
// when the pipe is closed as `head` closes it.
Outcome RunDuckdbPiped(const std::vector<std::string>& args, const std::string& input,
                       const std::string& dir, int out_lines = -1);

// A fresh temporary directory, and a file written in it.
std::string MakeTempDir();
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text);
std::string ReadFile(const std::string& path);

}  // namespace shell_test
