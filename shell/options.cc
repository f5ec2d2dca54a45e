/*
 * Turns argv into an Invocation in one pass from left to right, without running anything. Options
 * whose relative order matters become Steps, SQL texts are collected in their own list, and the
 * rest set plain fields. Two name tables decide which options become Steps and whether they take
 * an argument.
 */
#include "options.h"

#include <string_view>

namespace shell {
namespace {

// Options applied as Steps; those with an argument are listed in kValued.
constexpr std::string_view kFlags[] = {
    "ascii",    "box",   "column", "csv",  "html", "json", "jsonlines", "line",    "list",
    "markdown", "quote", "table",  "tabs", "bail", "echo", "header",    "noheader"};
// A name belongs in one table only: kFlags is tested first, so a name in both would not get its
// argument.
constexpr std::string_view kValued[] = {"cmd", "separator", "newline", "nullvalue"};

// N is deduced from the array, so tables of different lengths share this function.
template <size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view name) {
  for (auto item : list) {
    if (item == name) return true;
  }
  return false;
}

}  // namespace

// Parsing stops at the first error, and out keeps what was read before it. -help does not end the
// pass: a bad option after it still fails.
bool ParseCommandLine(int argc, char** argv, Invocation* out, std::string* error) {
  bool have_database = false;
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    // The length test protects arg[1] below and makes a lone "-" positional. "--" passes it,
    // yields an empty name and is reported as unknown.
    if (arg.size() < 2 || arg[0] != '-') {
      if (!have_database) {
        out->database = std::string(arg);
        have_database = true;
      } else {
        out->sql.emplace_back(arg);  // further arguments are SQL, as with -c
      }
      continue;
    }
    // -name and --name are the same option.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // Consumes the next argument whatever it looks like: "-separator -csv" makes "-csv" the
    // separator. Advancing i keeps the loop from parsing it again.
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) {
        *error = "missing argument to " + std::string(arg);
        return false;
      }
      *target = argv[++i];
      return true;
    };
    std::string text;
    if (name == "help") {
      out->help = true;
    } else if (name == "version") {
      out->version = true;
    } else if (name == "readonly") {
      out->read_only = true;
    } else if (name == "no-stdin") {
      out->no_stdin = true;
    } else if (name == "c" || name == "s") {
      if (!value(&text)) return false;
      out->sql.push_back(text);
    } else if (name == "f") {
      if (!value(&out->script_file)) return false;
      out->has_script_file = true;
    } else if (name == "init") {
      if (!value(&out->init_file)) return false;
    } else if (Contains(kFlags, name)) {
      out->steps.push_back({std::string(name), ""});
    } else if (Contains(kValued, name)) {
      if (!value(&text)) return false;
      out->steps.push_back({std::string(name), text});
    } else {
      *error = "unknown option: " + std::string(arg);
      return false;
    }
  }
  return true;
}

}  // namespace shell
