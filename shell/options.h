// The command line: duckdb [DATABASE] [OPTIONS].
#pragma once

#include <string>
#include <vector>

namespace shell {

// One option that changes a setting or runs a command, kept in the order
// given so that "-csv -cmd X -json" runs X as csv.
struct Step {
  std::string option;  // without leading dashes: "csv", "cmd", "separator", ...
  std::string value;   // the option's argument, if it takes one
};

struct Invocation {
  std::string database = ":memory:";
  bool read_only = false;
  bool help = false;
  bool version = false;
  bool no_stdin = false;
  std::string init_file;
  std::vector<Step> steps;
  // -c texts and extra positional arguments, run in order, then exit.
  std::vector<std::string> sql;
  // -f: a script run after the steps, then exit.
  std::string script_file;
  bool has_script_file = false;
};

// Parses argv; on a bad option returns false with the reason in `error`.
bool ParseCommandLine(int argc, char** argv, Invocation* out, std::string* error);

}  // namespace shell
