/*
 * Pins how the arguments of a child process are built from a template and a call. Tables of cases
 * pair an input with one expected text, and show turns a result into such a text, so values and
 * error messages are compared the same way. The substitution tests settle the placeholder rules
 * alone; the BuildArgs table then shows them inside whole argument lists, next to flags and
 * pass-through.
 */
#include "run/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brintel::run {
namespace {

using Strings = std::vector<std::string>;

// The outcome as one comparable text: the elements joined by "|", or the
// error message.
std::string show(const Result<Strings>& r) {
  if (!r.ok()) return "error: " + r.error().message();
  std::string joined;
  // The bar after every element keeps an empty list, "", apart from a list of one empty string,
  // "|".
  for (const std::string& s : r.value()) joined += s + "|";
  return joined;
}

std::string show(const Result<std::string>& r) {
  return r.ok() ? r.value() : "error: " + r.error().message();
}

TEST(Substitute, FollowsThePlaceholderPattern) {
  // The odd keys make rules visible: "${a" is reachable because a name may hold "${", and "a\nb"
  // because it may span lines. The empty value of e replaces its placeholder and does not count as
  // missing.
  const ParamMap params = {{"a", "x"},          {"b", "y"},        {"e", ""},
                           {"sql", "SELECT 1"}, {"${a", "dollar"}, {"a\nb", "newline"},
                           {"v", "${a}"}};
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"${a}-${b}", "x-y"},
      {"SHOW ALL TABLES", "SHOW ALL TABLES"},
      {"${e}", ""},
      {"[${e}]", "[]"},
      {"${v}", "${a}"},  // values are not scanned again
      {"{a}", "{a}"},
      {"${}", "${}"},
      {"${}${a}", "${}x"},
      {"$${a}", "$x"},
      {"${${a}}", "dollar}"},  // the name runs to the first "}"
      {"${a\nb}", "newline"},
      {"${a}}", "x}"},
      {"${a", "${a"},
      {"$ {a}", "$ {a}"},
      {"${a}${b}${a}", "xyx"},
      {"é${a}é", "éxé"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(substitute(c.text, params)), c.want) << c.text;
  }
}

TEST(Substitute, NamesEveryMissingParameterInOrder) {
  // With b present, the error lists just the absent names, in text order and with repeats: z, y,
  // z. No map and an empty map fail alike.
  const ParamMap only_b = {{"b", "2"}};
  struct Case {
    std::string text;
    std::optional<ParamMap> params;
    std::string want;
  } cases[] = {
      {"${a}-${b}", only_b, "error: backend: missing required param(s): a"},
      {"${a}${a}", std::nullopt, "error: backend: missing required param(s): a, a"},
      {"${a}${a}", ParamMap{}, "error: backend: missing required param(s): a, a"},
      {"${z} ${b} ${y} ${z}", only_b, "error: backend: missing required param(s): z, y, z"},
      {"${}", std::nullopt, "${}"},
      {"plain", std::nullopt, "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(substitute(c.text, c.params)), c.want) << c.text;
  }
}

TEST(BuildArgs, TemplatesPassThroughAndFlags) {
  const Strings query = {"${database}", "-box", "-c", "${sql}"};
  const ParamMap both = {{"database", ":memory:"}, {"sql", "SELECT 1"}};
  struct Case {
    std::string name;
    Strings base;
    Spec spec;
    Call call;
    std::string want;
  } cases[] = {
      {"template", {"duckdb"}, {query}, {both, {}, "", {}}, ":memory:|-box|-c|SELECT 1|"},
      {"leading arguments first",
       {"duckdb", "-readonly"},
       {query},
       {both, {}, "", {}},
       "-readonly|:memory:|-box|-c|SELECT 1|"},
      {"first failing element only",
       {"duckdb"},
       {query},
       {std::nullopt, {}, "", {}},
       "error: backend: missing required param(s): database"},
      {"call args ignored by templates",
       {"duckdb"},
       {{"-version"}},
       {std::nullopt, {"-x"}, "", {}},
       "-version|"},
      {"flags sorted by name after the template",
       {"duckdb"},
       {{"${a}"}, true, false},
       {ParamMap{{"b", "2"}, {"a", "1"}, {"B", "3"}}, {}, "", {}},
       "1|--B|3|--a|1|--b|2|"},
      {"flags without parameters",
       {"duckdb"},
       {{"x"}, true, false},
       {std::nullopt, {}, "", {}},
       "x|"},
      {"pass-through",
       {"duckdb", "-lead"},
       {{"${ignored}"}, true, true},
       {both, {":memory:", "-line", "-c", "${sql}"}, "", {}},
       "-lead|:memory:|-line|-c|${sql}|"},
      {"pass-through without args", {"duckdb"}, {{}, false, true}, {both, {}, "", {}}, ""},
  };
  // The first base element is the program and is left out of the result, so {"duckdb",
  // "-readonly"} contributes "-readonly" alone. Flags repeat a parameter the template has already
  // used: a appears as 1 and again as --a 1.
  for (const Case& c : cases) {
    EXPECT_EQ(show(buildArgs(c.base, c.spec, c.call)), c.want) << c.name;
  }
}

TEST(SortedKeys, AscendingByteOrder) {
  // Bytes compare as unsigned: 0xc3 sorts after "b", where a signed comparison would put it first.
  const ParamMap params = {{"b", ""}, {"a", ""}, {"\xc3\xa9", ""}, {"Z", ""}, {"a0", ""}};
  EXPECT_EQ(sortedKeys(params), (Strings{"Z", "a", "a0", "b", "\xc3\xa9"}));
}

}  // namespace
}  // namespace brintel::run
