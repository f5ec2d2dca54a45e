// Highlighting as DuckDB paints it: errors with .highlight_errors on,
// duckbox results with .highlight_results on, and nothing painted unless
// asked for. Expected texts write each colour code as <PARAMETERS>.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "output/error_highlight.h"
#include "output/highlight.h"
#include "output/input_highlight.h"
#include "render/value_paint.h"
#include "run_program.h"

namespace shell_test {
namespace {

using shell::Highlight;
using shell::HighlightElement;

// ESC[31m as <31>, so expected texts stay readable.
std::string Shown(const std::string& text) {
  static const std::regex code("\x1b\\[([0-9;]*)m");
  return std::regex_replace(text, code, "<$1>");
}

// The default styles, with the three error elements told apart.
Highlight ErrorColours() {
  Highlight h;
  h.style(HighlightElement::kError) = {"31", shell::Intensity::kStandard};
  h.style(HighlightElement::kErrorEmphasis) = {"34", shell::Intensity::kStandard};
  h.style(HighlightElement::kErrorSuggestion) = {"32", shell::Intensity::kStandard};
  return h;
}

struct ErrorCase {
  const char* name;
  std::string message;
  std::string painted;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorPainting : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorPainting, PaintsAsDuckdb) {
  const ErrorCase& c = GetParam();
  ASSERT_TRUE(shell::HasErrorType(c.message));
  EXPECT_EQ(Shown(shell::HighlightedError(ErrorColours(), c.message)), c.painted);
}

const ErrorCase kErrors[] = {
    // The type gets a line of its own; quoted words are suggestions; the
    // SQL under LINE is painted token by token, keywords and the token the
    // caret points at stressed, and the caret line is plain error.
    {"binder_error_with_its_query",
     "Binder Error: Referenced column \"nosuch\" not found in FROM clause!\nCandidate "
     "bindings: \"a\", \"b\"\n\nLINE 1: SELECT nosuch FROM t WHERE x>='it''s';\n"
     "               ^",
     "<34>Binder Error:\n<00><31>Referenced column \"<00><32>nosuch<00><31>\" not found in FROM "
     "clause!\nCandidate bindings: \"<00><32>a<00><31>\", \"<00><32>b<00><31>\"\n\n<00>"
     "<34>LINE 1:<00><31> <00><34>SELECT <00><34>nosuch <00><34>FROM <00><31>t <00><34>WHERE "
     "<00><31>x<00><31>>=<00><31>'it''s'<00><31>;<00><31>\n               ^<00>"},
    // An excerpt cut with dots: ".." is one of the tokenizer's keywords.
    {"cut_excerpt",
     "Parser Error: syntax error\n\nLINE 1: ...x, 1.5e3 AS y::INT...\n"
     "                       ^",
     "<34>Parser Error:\n<00><31>syntax error\n\n<00><34>LINE 1:<00><31> <00><34>..<00><31>."
     "<00><31>x<00><31>, <00><31>1.5e3 <00><34>AS <00><34>y<00><31>::<00><34>INT<00><34>..<00>"
     "<31>.<00><31>\n                       ^<00>"},
    // A quote left open ends the tokens: the rest stays with the last one.
    {"open_quote_in_the_query",
     "Parser Error: unterminated quoted string at or near \"'x\"\n\nLINE 3:   SELECT 'x;\n"
     "             ^",
     "<34>Parser Error:\n<00><31>unterminated quoted string at or near \"<00><32>'x<00><31>\"\n\n"
     "<00><34>LINE 3:<00><31>   <00><34>SELECT 'x;<00><31>\n             ^<00>"},
    // A quote that never closes ends the search for suggestions; an empty
    // pair suggests nothing.
    {"unpaired_quote", "Invalid Input Error: don't \"x\" y",
     "<34>Invalid Input Error:\n<00><31>don't \"x\" y<00>"},
    {"empty_quotes", "Invalid Input Error: x '' y \"z\"",
     "<34>Invalid Input Error:\n<00><31>x '<00><31>' y \"<00><32>z<00><31>\"<00>"},
    // A message holding "Error:" is stressed up to it; quotes after it count.
    {"error_word_in_the_message", "Invalid Input Error: a \"b\" Foo Error: c \"d\"",
     "<34>Invalid Input Error:\n<00><34>a \"b\" Foo Error:<00><31> c \"<00><32>d<00><31>\"<00>"},
    {"out_of_range_type", "Out of Range Error: 'x' is too big",
     "<34>Out of Range Error:\n<00><31>'<00><32>x<00><31>' is too big<00>"},
};
std::string ErrorName(const ::testing::TestParamInfo<ErrorCase>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Errors, ErrorPainting, ::testing::ValuesIn(kErrors), ErrorName);

TEST(ErrorPainting, OnlyTypedMessagesHaveAType) {
  EXPECT_FALSE(shell::HasErrorType("Error: cannot open \"x\""));
  EXPECT_FALSE(shell::HasErrorType("Unknown element 'x', supported options: error"));
  EXPECT_FALSE(shell::HasErrorType("ERROR: Not a boolean value"));
  EXPECT_FALSE(shell::HasErrorType("cannot change: Binder Error: x"));
  EXPECT_TRUE(shell::HasErrorType("Catalog Error: Table with name x does not exist!"));
}

TEST(ErrorPainting, UntypedTextHasNoTypeLine) {
  EXPECT_EQ(Shown(shell::HighlightedErrorText(
                ErrorColours(), "Unknown highlighting color 'redd'\n\nDid you mean: \"red\"\n")),
            "<31>Unknown highlighting color '<00><32>redd<00><31>'\n\nDid you mean: "
            "\"<00><32>red<00><31>\"\n<00>");
}

// The program paints errors only after .highlight_errors on.
TEST(ErrorPainting, ProgramPaintsWhenAsked) {
  std::string dir = MakeTempDir();
  const std::string query = "SELECT nosuch;\n";
  Outcome plain = RunDuckdb({}, query, dir);
  EXPECT_EQ(plain.err,
            "Binder Error: Referenced column \"nosuch\" was not found because the FROM clause is "
            "missing\n\nLINE 1: SELECT nosuch;\n               ^\n");
  Outcome painted = RunDuckdb({}, ".highlight_errors on\n" + query, dir);
  EXPECT_EQ(Shown(painted.err),
            "<1><31>Binder Error:\n<00><31>Referenced column \"<00><1><31>nosuch<00><31>\" was not "
            "found because the FROM clause is missing\n\n<00><1><31>LINE 1:<00><31> <00><1><31>"
            "SELECT <00><1><31>nosuch<00><31>;<00><31>\n               ^<00>\n");
  // .highlight off leaves the shape and takes the colours.
  Outcome off = RunDuckdb({}, ".highlight_errors on\n.highlight off\n" + query, dir);
  EXPECT_EQ(off.err, "Binder Error:\n" + plain.err.substr(plain.err.find("Referenced")));
  // The program's own typed errors are painted too, an import's as two.
  Outcome own = RunDuckdb({},
                          ".highlight_errors on\n.highlight_colors error_emphasis blue\n"
                          ".nullvalue\n.import missing.csv t\n",
                          dir);
  const std::string head =
      "<34>Invalid Command Error:\n<00><31>Invalid usage of command '<00><1><31>.nullvalue"
      "<00><31>'\n\nUsage: '<00><1><31>.nullvalue STRING<00><31>'<00>\n<34>Failed To Import "
      "Error:\n<00><31>Failed to import from file '<00><1><31>missing.csv<00><31>'\n<00>\n"
      "<34>IO Error:\n<00>";
  EXPECT_EQ(Shown(own.err).substr(0, head.size()), head);
}

// Shown, with the painted glyphs of duckbox's frame as = and |.
std::string Boxed(const std::string& text) {
  std::string out = Shown(text);
  for (auto [glyph, mark] : {std::pair{"<90>─<00>", "="}, std::pair{"<90>│<00>", "|"}}) {
    for (size_t at = out.find(glyph); at != std::string::npos; at = out.find(glyph, at)) {
      out.replace(at, std::string(glyph).size(), mark);
    }
  }
  return out;
}

// Every glyph of the frame, the padding around each cell and each footer
// part is painted on its own; values by their kind, NULL apart; the dots
// in place of hidden rows as layout; transposed, NULL as its column's kind.
TEST(ResultPainting, DuckboxPaintsEachPart) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({}, R"(.highlight_results on
.highlight_colors temporal_value cyan
.highlight_colors column_name white bold
SELECT 1.5 AS a, NULL AS b, 'x' AS s, DATE '2020-01-01' AS d;
.maxrows 4
SELECT range AS i, 'ab' AS s FROM range(10);
.columns
SELECT 1 AS a, NULL AS b;
)",
                          dir);
  EXPECT_EQ(
      Boxed(got.out),
      "<90>┌<00>==============<90>┬<00>=======<90>┬<00>=========<90>┬<00>============<90>┐<00><90>"
      "\n"
      "<00>|<90>      <00><1><97>a<00><90>       <00>|<90>   <00><1><97>b<00><90>   <00>|<90>    "
      "<00><1><97>s<00><90>    <00>|<90>     <00><1><97>d<00><90>      <00>|<90>\n"
      "<00>|<90> <00><90>decimal(2,1)<00><90> <00>|<90> <00><90>int32<00><90> <00>|<90> "
      "<00><90>varchar<00><90> <00>|<90>    <00><90>date<00><90>    <00>|<90>\n"
      "<00><90>├<00>==============<90>┼<00>=======<90>┼<00>=========<90>┼<00>============<90>┤<00><"
      "90>\n"
      "<00>|<90>          <00>1.5<90> <00>|<90>  <00><90>NULL<00><90> <00>|<90> <00>x<90>       "
      "<00>|<90> <00><36>2020-01-01<00><90> <00>|<90>\n"
      "<00><90>└<00>==============<90>┴<00>=======<90>┴<00>=========<90>┴<00>============<90>┘<00><"
      "90>\n"
      "<00><90>┌<00>=======<90>┬<00>=========<90>┐<00><90>\n"
      "<00>|<90>   <00><1><97>i<00><90>   <00>|<90>    <00><1><97>s<00><90>    <00>|<90>\n"
      "<00>|<90> <00><90>int64<00><90> <00>|<90> <00><90>varchar<00><90> <00>|<90>\n"
      "<00><90>├<00>=======<90>┼<00>=========<90>┤<00><90>\n"
      "<00>|<90>     <00>0<90> <00>|<90> <00>ab<90>      <00>|<90>\n"
      "<00>|<90>     <00>1<90> <00>|<90> <00>ab<90>      <00>|<90>\n"
      "<00>|<90>     <00><90>·<00><90> <00>|<90> <00><90>· <00><90>      <00>|<90>\n"
      "<00>|<90>     <00><90>·<00><90> <00>|<90> <00><90>· <00><90>      <00>|<90>\n"
      "<00>|<90>     <00><90>·<00><90> <00>|<90> <00><90>· <00><90>      <00>|<90>\n"
      "<00>|<90>     <00>8<90> <00>|<90> <00>ab<90>      <00>|<90>\n"
      "<00>|<90>     <00>9<90> <00>|<90> <00>ab<90>      <00>|<90>\n"
      "<00><90>└<00>=======<90>┴<00>=========<90>┘<00><90>\n"
      "<00><90>  <00><90>    <00><90>10 rows<00><90>    <00><90>\n"
      "<00><90> <00><90>    <00><90>(4 shown)<00><90>    <00><90>\n"
      "<00><90>┌<00>========<90>┬<00>=======<90>┬<00>=======<90>┐<00><90>\n"
      "<00>|<90> <00><1><97>Column<00><90> <00>|<90> <00><1><97>Type<00><90>  <00>|<90> "
      "<00><1><97>Row 1<00><90> <00>|<90>\n"
      "<00><90>├<00>========<90>┼<00>=======<90>┼<00>=======<90>┤<00><90>\n"
      "<00>|<90> <00><1><97>a<00><90>      <00>|<90> <00><90>int32<00><90> <00>|<90>     <00>1<90> "
      "<00>|<90>\n"
      "<00>|<90> <00><1><97>b<00><90>      <00>|<90> <00><90>int32<00><90> <00>|<90>  <00>NULL<90> "
      "<00>|<90>\n"
      "<00><90>└<00>========<90>┴<00>=======<90>┴<00>=======<90>┘<00><90>\n"
      "<00>");
  EXPECT_EQ(got.err, "");
}

// Other modes are never painted, nor anything after .highlight off.
TEST(ResultPainting, OnlyDuckboxWhenAsked) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({},
                          ".highlight_results on\n.mode box\nSELECT NULL AS n;\n.mode duckbox\n"
                          ".highlight off\nSELECT NULL AS n;\n",
                          dir);
  EXPECT_EQ(got.out,
            "┌──────┐\n│  n   │\n├──────┤\n│ NULL │\n└──────┘\n"
            "┌───────┐\n│   n   │\n│ int32 │\n├───────┤\n│  NULL │\n└───────┘\n");
}

// .highlight_mode light recolours the errors, except a colour chosen;
// mixed then gives strings their own colour back but leaves the errors'.
TEST(ErrorPainting, ModesRecolourWhatWasNotChosen) {
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb({},
                          ".highlight_errors on\n.highlight_results on\n.highlight_colors error "
                          "blue\n.highlight_mode light\nSELECT x;\n.highlight_mode mixed\n"
                          "SELECT nosuch;\n",
                          dir);
  EXPECT_EQ(Shown(got.err),
            "<1><38;5;124>Binder Error:\n<00><34>Referenced column \"<00><1><38;5;124>x<00><34>\" "
            "was not found because the FROM clause is missing\n\n<00><1><38;5;124>LINE 1:<00><34> "
            "<00><1><38;5;124>SELECT <00><1><38;5;124>x<00><34>;<00><34>\n               ^<00>\n"
            "<1><38;5;124>Binder Error:\n<00><34>Referenced column \"<00><1><38;5;124>nosuch<00>"
            "<34>\" was not found because the FROM clause is missing\n\n<00><1><38;5;124>LINE 1:"
            "<00><34> <00><1><38;5;124>SELECT <00><1><38;5;124>nosuch<00><34>;<00><34>\n"
            "               ^<00>\n");
}

// Once highlighting is asked for, the catalogue cards are painted as
// DuckDB paints them: rules in the database's and schema's colours, each
// card's frame in one part, names, types, primary keys and counts apart.
TEST(CardPainting, CardsPaintedOnceAsked) {
  std::string dir = MakeTempDir();
  const std::string setup =
      "CREATE TABLE t(id INT PRIMARY KEY, name VARCHAR NOT NULL UNIQUE);\n"
      "CREATE VIEW v AS SELECT 1 AS x;\n.tables\nDESCRIBE t;\n";
  Outcome got = RunDuckdb({},
                          ".highlight_results on\n.highlight_colors table_name green\n"
                          ".highlight_colors view_layout magenta\n" +
                              setup,
                          dir);
  EXPECT_EQ(
      Shown(got.out),
      "<38;5;172> ───────── memory ────────── \n"
      "<00><38;5;39> ────────── main ─────────── \n"
      "<00><90>┌──────────────┐<00><35>┌───────────┐<00><90>\n"
      "<00><90>│      <00><32>t<00><90>       │<00><35>│     <00><32>v<00><35>     │<00><90>\n"
      "<00><90>│              │<00><35>│           │<00><90>\n"
      "<00><90>│ <00><4>id<00><90>   <00><90>integer<00><90> <00><90>│<00><35>│ <00>x<35> "
      "<00><90>integer<00><35> <00><35>│<00><90>\n"
      "<00><90>│ <00>name<90> <00><90>varchar<00><90> <00><90>│<00><35>└───────────┘<00><90>\n"
      "<00><90>│              │<00><90>\n"
      "<00><90>│    <00><90>0 rows<00><90>    │<00><90>\n"
      "<00><90>└──────────────┘<00><90>\n"
      "<00><90>┌──────────────────────────────┐<00><90>\n"
      "<00><90>│              <00><32>t<00><90>               │<00><90>\n"
      "<00><90>│                              │<00><90>\n"
      "<00><90>│ <00><4>id<00><90>   <00><90>integer<00><90> <00><90>not null<00><90>        "
      "<00><90>│<00><90>\n"
      "<00><90>│ <00>name<90> <00><90>varchar<00><90> <00><90>not null unique<00><90> "
      "<00><90>│<00><90>\n"
      "<00><90>└──────────────────────────────┘<00><90>\n"
      "<00>");
  // Not asked for, or switched off: plain.
  Outcome plain = RunDuckdb({}, setup, dir);
  Outcome off = RunDuckdb({}, ".highlight_results on\n.highlight off\n" + setup, dir);
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(off.out, plain.out);
}

struct NestedCase {
  std::string text;
  std::string painted;
};

// Quoted strings and NULLs inside a nested value are painted apart, the
// text between them as the value (even when empty); inside a map, a NULL
// as the engine writes it is not. Each line of a value laid out over lines
// is painted on its own: a NULL there is painted unless it follows a map's
// "=" as the engine wrote it, a string left open runs to the line's end,
// and the mark of a cut value takes the colour of what it follows.
TEST(ResultPainting, NestedValuesPaintStringsAndNulls) {
  Highlight h;
  h.style(HighlightElement::kStringValue) = {"32", shell::Intensity::kStandard};
  const shell::ValuePaint nested{HighlightElement::kStringValue, true};
  const NestedCase cases[] = {
      {"{'a': NULL, 'b': [1, null]}",
       "<32>{<00><33>'a'<00><32>: <00><90>NULL<00><32>, <00><33>'b'<00><32>: [1, <00><90>null<00>"
       "<32>]}<00>"},
      {"[nullnull, xnull]",
       "<32>[<00><90>null<00><32><00><90>null<00><32>, x<00><90>null<00><32>]<00>"},
      {"[{k=NULL}, 'it\\'s']", "<32>[{k=NULL}, <00><33>'it\\'s'<00><32>]<00>"},
      {"{'m': {a=NULL}}", "<32>{<00><33>'m'<00><32>: {a=NULL}}<00>"},
      {"\"abc\"", "<32><00><33>\"abc\"<00>"},
      {"null", "<32>null<00>"},
      {"['open]", "<32>[<00><33>'open]<00>"},
      {"  'x': null,", "<32>  <00><33>'x'<00><32>: <00><90>null<00><32>,<00>"},
      {" 'a', NULL]", "<32> <00><33>'a'<00><32>, <00><90>NULL<00><32>]<00>"},
      {"  a=NULL,", "<32>  a=NULL,<00>"},
      {"  j=null", "<32>  j=<00><90>null<00>"},
      {"{k=[1], j=null}", "<32>{k=[1], j=<00><90>null<00><32>}<00>"},
      {"{'b'…", "<32>{<00><33>'b'…<00>"},
      {"[1, NULL…", "<32>[1, <00><90>NULL…<00>"},
      {"[1, NULL, …", "<32>[1, <00><90>NULL<00><32>, …<00>"},
  };
  for (const NestedCase& c : cases) {
    std::string out;
    shell::AppendPaintedValue(out, h, nested, c.text);
    EXPECT_EQ(Shown(out), c.painted) << c.text;
  }
  std::string flat;
  shell::AppendPaintedValue(flat, h, {HighlightElement::kStringValue, false}, "['x', NULL]");
  EXPECT_EQ(Shown(flat), "<32>['x', NULL]<00>");
}

// The lines of one cell carry what a line leaves open. The rest of a
// string opened on the cell's first line is not painted, the rest of one
// opened below it is; in a value cut by width, a string closed just as a
// line below the first ends is painted once more, empty, on the next; brackets carry over, so a
// NULL in a map stays plain and one in a struct does not.
TEST(ResultPainting, CellLinesCarryOpenStrings) {
  Highlight h;
  const shell::ValuePaint nested{HighlightElement::kStringValue, true};
  const std::vector<NestedCase> cases[] = {
      {{"{'k': 'ab", "{<33>'k'<00>: <33>'ab<00>"},
       {"cd', 'n': 'x y'}", "cd', <33>'n'<00>: <33>'x y'<00>}"}},
      {{"{'k': 1, 'v': 'a", "{<33>'k'<00>: 1, <33>'v'<00>: <33>'a<00>"},
       {"b', 'w': 'cc", "b', <33>'w'<00>: <33>'cc<00>"},
       {"dd'}", "<33>dd'<00>}"}},
      {{"{'s': [1], 't': 'q'", "{<33>'s'<00>: [1], <33>'t'<00>: <33>'q'<00>"},
       {", 'u': 'r'", ", <33>'u'<00>: <33>'r'<00>"},
       {": NULL}", "<33><00>: <90>NULL<00>}"}},
      {{"{k=[1], j=", "{k=[1], j="}, {"NULL, i=[2]}", "NULL, i=[2]}"}},
      {{"{'a': 1, 'b':", "{<33>'a'<00>: 1, <33>'b'<00>:"}, {" NULL}", " <90>NULL<00>}"}},
  };
  for (const std::vector<NestedCase>& lines : cases) {
    shell::ValueLines carry;
    carry.wrapped = true;
    for (const NestedCase& line : lines) {
      std::string out;
      shell::AppendPaintedValue(out, h, nested, line.text, &carry);
      EXPECT_EQ(Shown(out), line.painted) << line.text;
    }
  }
}

// Typed text: a string or quoted name still open is painted as an error,
// closed it takes its own colour (a quoted name none).
TEST(InputHighlight, PaintsAnOpenStringAsAnError) {
  Highlight h = ErrorColours();
  h.enabled = true;
  h.style(HighlightElement::kKeyword) = {"32", shell::Intensity::kStandard};
  h.style(HighlightElement::kStringConstant) = {"33", shell::Intensity::kStandard};
  struct Case {
    std::string typed, painted;
  } cases[] = {
      {"SELECT 'abc", "<32>SELECT <00><31>'abc<00>"},
      {"SELECT 'it''s", "<32>SELECT <00><31>'it''s<00>"},
      {"SELECT 'abc' , \"x", "<32>SELECT <00><33>'abc' <00>, <31>\"x<00>"},
      {"SELECT \"x\", 'a' -- it's", "<32>SELECT <00>\"x\", <33>'a' <00><90>-- it's<00>"},
      {"'abc", "<31>'abc<00>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(shell::PaintInput(h, c.typed)), c.painted) << c.typed;
}

}  // namespace
}  // namespace shell_test
