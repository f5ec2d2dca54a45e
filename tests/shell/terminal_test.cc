// The program at a terminal: the interactive session as a person sees it,
// driven through a pseudo-terminal and read back as the screen shows it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "commands/dot_commands.h"
#include "run_program.h"
#include "terminal/background.h"
#include "terminal_session.h"

namespace shell_test {
namespace {

// BRINTEL_TERMINAL_PROGRAM runs these screens against another program
// (the official one, to hold the expected screens to it).
std::string Program() {
  const char* other = std::getenv("BRINTEL_TERMINAL_PROGRAM");
  return other && *other ? other : BRINTEL_BIN_DIR "/duckdb";
}

// "DuckDB v1.5.4 (Variegata)" for the engine at hand.
std::string VersionBanner() {
  Outcome got = RunDuckdb(
      {"-noheader", "-list", "-c",
       "SELECT 'DuckDB ' || library_version || ' (' || codename || ')' FROM pragma_version()"},
      "", MakeTempDir());
  return got.out.substr(0, got.out.find('\n'));
}

std::string Banner() { return VersionBanner() + "\nEnter \".help\" for usage hints.\n"; }

// The last line of the screen.
std::string LastLine(const std::string& screen) {
  size_t end = screen.size() - 1;
  size_t start = screen.rfind('\n', end - 1);
  return screen.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
}

bool EndsWithPrompt(const std::string& screen, int prompts) {
  size_t count = 0;
  for (size_t at = screen.find("memory D"); at != std::string::npos;
       at = screen.find("memory D", at + 1))
    count++;
  return static_cast<int>(count) >= prompts && LastLine(screen) == "memory D";
}

class Terminal : public ::testing::Test {
 protected:
  std::string home_ = MakeTempDir();
};

TEST_F(Terminal, GreetsAndPromptsWithTheDatabaseName) {
  struct Case {
    std::vector<std::string> args;
    std::string prompt;
  };
  for (const Case& c : {Case{{}, "memory D"}, Case{{home_ + "/shop.duckdb"}, "shop D"},
                        Case{{"-cmd", ".prompt 'sql> '"}, "sql>"}}) {
    TerminalSession term(Program(), c.args, home_);
    ASSERT_TRUE(term.WaitForText(c.prompt)) << term.ScreenText();
    EXPECT_EQ(term.ScreenText(), Banner() + c.prompt + "\n");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
  }
}

TEST_F(Terminal, ContinuesAnOpenStatementOnAnIndentedLine) {
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("SELECT 1\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return s.find("SELECT 1") != s.npos; }));
  term.Type(";\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
      << term.ScreenText();
  EXPECT_EQ(term.ScreenText(), Banner() +
                                   "memory D SELECT 1\n"
                                   "         ;\n"
                                   "┌───────┐\n"
                                   "│   1   │\n"
                                   "│ int32 │\n"
                                   "├───────┤\n"
                                   "│     1 │\n"
                                   "└───────┘\n"
                                   "memory D\n");
  // The indent is painted, as the keywords are.
  static const std::regex painted_indent("\r\n(\x1b\\[[0-9;]*m)+ {9}\x1b\\[");
  EXPECT_TRUE(std::regex_search(term.raw(), painted_indent));
}

TEST_F(Terminal, CompletesATableNameWithTab) {
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("CREATE TABLE customers(id int);\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }));
  term.Type("SELECT count(*) AS n FROM cus\t");
  ASSERT_TRUE(term.WaitForText("FROM customers")) << term.ScreenText();
  term.Type(";\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 3); }))
      << term.ScreenText();
  EXPECT_EQ(term.ScreenText(), Banner() +
                                   "memory D CREATE TABLE customers(id int);\n"
                                   "memory D SELECT count(*) AS n FROM customers;\n"
                                   "┌───────┐\n"
                                   "│   n   │\n"
                                   "│ int64 │\n"
                                   "├───────┤\n"
                                   "│     0 │\n"
                                   "└───────┘\n"
                                   "memory D\n");
}

// A directory's name ends with its slash, a file's with the closing quote:
// once each, though the engine names the character to add as well.
TEST_F(Terminal, CompletesFileNamesInAString) {
  ASSERT_EQ(mkdir((home_ + "/dd").c_str(), 0700), 0);
  { std::ofstream(home_ + "/dd/data_file.csv") << "a\n1\n"; }
  TerminalSession term(Program(), {}, home_, 200);
  ASSERT_TRUE(term.WaitForText("memory D"));
  const std::string typed = "SELECT * FROM '" + home_ + "/d";
  term.Type(typed + "\t");
  ASSERT_TRUE(term.WaitFor([&](const std::string& s) {
    return LastLine(s) == "memory D " + typed + "d/";
  })) << term.ScreenText();
  term.Type("da\t");
  ASSERT_TRUE(term.WaitFor([&](const std::string& s) {
    return LastLine(s) == "memory D " + typed + "d/data_file.csv'";
  })) << term.ScreenText();
}

// A dot-command's name: the names starting with what was typed, in the
// order DuckDB's shell lists them; each of them, and no other.
TEST_F(Terminal, CompletesADotCommandsName) {
  std::vector<std::string> names = shell::DotCommandNamesToComplete();
  std::vector<std::string> table;
  for (const shell::DotCommand& command : shell::DotCommands())
    table.push_back(std::string(".") + command.name);
  std::sort(names.begin(), names.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(names, table);

  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type(".ti\t");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return LastLine(s) == "memory D .timer"; }))
      << term.ScreenText();
  term.Type("\x15.t\t");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return s.ends_with("memory D .t\n.tables       .thousand_sep .timer\n");
  })) << term.ScreenText();
}

TEST_F(Terminal, EditsRecallsAndKeepsStatementsInTheHistoryFile) {
  WriteFile(home_, ".duckdb_history", "SELECT 'old'\r\n;\n");
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  // An earlier session's statement comes back whole, then is dropped.
  term.Type("\x1b[A");
  ASSERT_TRUE(term.WaitForText("memory D SELECT 'old'\n         ;\n")) << term.ScreenText();
  term.Type("\x03");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }));
  // Typed with a letter missing, mended at the line's start (Ctrl-A).
  term.Type("ELECT 42 AS answer;\x01S\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 3); }))
      << term.ScreenText();
  // Up brings it back; Enter runs it again.
  term.Type("\x1b[A");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return LastLine(s) == "memory D SELECT 42 AS answer;";
  })) << term.ScreenText();
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 4); }))
      << term.ScreenText();
  std::string screen = term.ScreenText();
  const std::string box =
      "memory D SELECT 42 AS answer;\n"
      "┌────────┐\n"
      "│ answer │\n"
      "│ int32  │\n"
      "├────────┤\n"
      "│     42 │\n"
      "└────────┘\n";
  EXPECT_EQ(screen.substr(screen.find(box)), box + box + "memory D\n");
  term.Type("SELECT 1\r;\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 5); }));
  term.Type("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(ReadFile(home_ + "/.duckdb_history"),
            "SELECT 'old'\r\n;\nSELECT 42 AS answer;\nSELECT 1\r\n;\n");
}

TEST_F(Terminal, EditsTheLineWithTheUsualKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string screen;  // the rows from the prompt on
  };
  for (const Case& c : {
           Case{"Ctrl-W deletes words", "SELECT 1 FROM t\x17\x17", "memory D SELECT 1\n"},
           Case{"Ctrl-K cuts the rest", "SELECT abc\x1b[D\x1b[D\x0b", "memory D SELECT a\n"},
           Case{"Ctrl-U cuts the line", "SELECT abc\x1b[D\x15", "memory D\n"},
           Case{"Home and End", "SELECT 2\x1b[H-- \x1b[F;", "memory D -- SELECT 2;\n"},
           Case{"Backspace", "SELECT 12\x7f", "memory D SELECT 1\n"},
           Case{"Delete a character of two bytes", "SELECT 'é'\x1b[D\x1b[D\x1b[3~",
                "memory D SELECT ''\n"},
           Case{"Ctrl-B, Ctrl-F", "SELECT 1\x02\x02x\x06y", "memory D SELECTx y1\n"},
           Case{"Up within a statement", "SELECT 1,\r2\x1b[AX",
                "memory D SXELECT 1,\n         2\n"},
           // A word back: over the letters and digits before the cursor
           // and one character more; forward: one character and the
           // letters and digits after it.
           Case{"Alt-B",
                "SELECT (a+b)*c\x1b"
                "bX",
                "memory D SELECT (a+b)X*c\n"},
           Case{"Ctrl-Left twice", "q a1b x\x1b[1;5D\x1b[1;5DX", "memory D qX a1b x\n"},
           Case{"Alt-F",
                "q ab.cd\x1b[H\x1b"
                "f\x1b"
                "fX",
                "memory D q abX.cd\n"},
           Case{"Ctrl-Right", "ab..cd\x1b[H\x1b[1;5C\x1b[1;5CX", "memory D ab.X.cd\n"},
           // Alt-D, Alt-U/L/C: words parted by blanks only.
           Case{"Alt-D",
                "ab  cd.ef\x1b[H\x1b[C\x1b[C\x1b"
                "dX",
                "memory D abX\n"},
           Case{"Alt-Backspace", "ab  cd.ef\x1b[D\x1b[D\x1b\x7fX", "memory D ab  Xef\n"},
           Case{"Alt-U, Alt-C, Alt-L",
                "ab cd.ef gh\x1b[H\x1b"
                "u\x1b"
                "c\x1b"
                "l",
                "memory D AB Cd.ef gh\n"},
           Case{"Ctrl-T", "abc\x14\x1b[D\x1b[D\x14X", "memory D caXb\n"},
       }) {
    TerminalSession term(Program(), {}, home_);
    ASSERT_TRUE(term.WaitForText("memory D"));
    term.Type(c.keys);
    EXPECT_TRUE(term.WaitForText(Banner() + c.screen)) << c.name << "\n" << term.ScreenText();
  }
}

TEST_F(Terminal, SearchesTheHistoryWithCtrlR) {
  WriteFile(home_, ".duckdb_history",
            "SELECT 'apple' AS fruit;\nSELECT 'banana' AS fruit;\nSELECT 'cherry' AS fruit;\n");
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  // The query in any case, and the rank of the match among the entries
  // holding it, newest first.
  term.Type(std::string("\x12") + "A");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return LastLine(s) == "A                      1/3> SELECT 'cherry' AS fruit;";
  })) << term.ScreenText();
  term.Type("n");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return LastLine(s) == "An                     1/1> SELECT 'banana' AS fruit;";
  })) << term.ScreenText();
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return s.find("│ banana  │") != s.npos && LastLine(s) == "memory D";
  })) << term.ScreenText();
  // What is in the line when Ctrl-R is pressed is the query to begin with;
  // Ctrl-G gives the search up and puts it back.
  term.Type("che\x12");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return LastLine(s) == "che                    1/1> SELECT 'cherry' AS fruit;";
  })) << term.ScreenText();
  // The match underlined: the text after the last underline code, its
  // colour codes left out, begins with it.
  size_t underline = term.raw().rfind("\x1b[4m");
  ASSERT_NE(underline, std::string::npos);
  std::string after = term.raw().substr(underline);
  static const std::regex code("\x1b\\[[0-9;]*m");
  EXPECT_TRUE(std::regex_replace(after, code, "").starts_with("che")) << after;
  term.Type("\x07");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return LastLine(s) == "memory D che"; }))
      << term.ScreenText();
}

// Several candidates: a menu under the line, laid out for the window's
// width; Tab and Shift-Tab put one in the line, Ctrl-C goes back to the
// text as typed, another key takes the one shown.
TEST_F(Terminal, ShowsAMenuOfSeveralCandidatesUnderTheLine) {
  const std::string menu_100 =
      "cust2              customers          cube               current            cursor\n"
      "icu_calendar_names document           execute\n";
  const std::string menu_30 =
      "cust2     customers cube\n"
      "current   cursor\n"
      "icu_calendar_names\n"
      "document  execute\n";
  for (const auto& [width, screen] : {std::pair{100, menu_100}, std::pair{30, menu_30}}) {
    // Named copies: lambdas below capture them (clang 14 cannot capture a
    // structured binding).
    const int columns = width;
    const std::string menu = screen;
    TerminalSession term(Program(), {}, home_, columns);
    ASSERT_TRUE(term.WaitForText("memory D"));
    term.Type("CREATE TABLE customers(id int); CREATE TABLE cust2(a int);\r");
    ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }));
    term.Type("\x0cSELECT count(*) FROM cu\t");
    // The line as the window wraps it.
    auto line = [&](const std::string& name) {
      std::string text = "memory D SELECT count(*) FROM " + name, rows;
      for (size_t at = 0; at < text.size(); at += columns) {
        std::string row = text.substr(at, columns);
        rows += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
      }
      return rows;
    };
    ASSERT_TRUE(term.WaitFor([&](const std::string& s) { return s == line("cu") + menu; }))
        << columns << "\n"
        << term.ScreenText();
    term.Type("\t");
    ASSERT_TRUE(term.WaitFor([&](const std::string& s) { return s == line("cust2") + menu; }))
        << columns << "\n"
        << term.ScreenText();
    term.Type("\t\x1b[Z\t");
    ASSERT_TRUE(term.WaitFor([&](const std::string& s) { return s == line("customers") + menu; }))
        << columns << "\n"
        << term.ScreenText();
    term.Type("\x03");
    ASSERT_TRUE(term.WaitFor([&](const std::string& s) { return s == line("cu"); }))
        << columns << "\n"
        << term.ScreenText();
  }
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("CREATE TABLE customers(id int); CREATE TABLE cust2(a int);\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }));
  term.Type("\x0cSELECT count(*) AS n FROM cu\t");
  ASSERT_TRUE(term.WaitForText("icu_calendar_names")) << term.ScreenText();
  term.Type("\t\t");
  ASSERT_TRUE(term.WaitForText("FROM customers\n")) << term.ScreenText();
  term.Type(";\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
      << term.ScreenText();
  EXPECT_EQ(term.ScreenText(),
            "memory D SELECT count(*) AS n FROM customers;\n"
            "┌───────┐\n"
            "│   n   │\n"
            "│ int64 │\n"
            "├───────┤\n"
            "│     0 │\n"
            "└───────┘\n"
            "memory D\n");
}

TEST_F(Terminal, CtrlCInterruptsTheRunningQueryAndTheSessionGoesOn) {
  TerminalSession term(Program(), {}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("SELECT count(*) FROM range(1000000000000) t(x) WHERE x % 7 = 3;\r");
  ASSERT_TRUE(term.WaitForCookedMode());
  term.Type("\x03");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return LastLine(s) == "^Cmemory D"; }))
      << term.ScreenText();
  term.Type("SELECT 7 AS seven;\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) {
    return s.find("│     7 │") != s.npos && EndsWithPrompt(s, 3);
  })) << term.ScreenText();
  term.Type("\x04");
  EXPECT_EQ(term.Wait(), 1) << term.ScreenText();
}

TEST_F(Terminal, EndsWithTheStatusOfTheSession) {
  struct Case {
    std::string keys;
    int status;
  };
  for (const Case& c :
       {Case{"", 0}, Case{"SELECT 3\x03", 0}, Case{"SELECT x;\r", 1}, Case{".exit 3\r", 3}}) {
    TerminalSession term(Program(), {}, home_);
    ASSERT_TRUE(term.WaitForText("memory D"));
    term.Type(c.keys);
    if (!c.keys.empty() && c.status != 3) {
      ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
          << term.ScreenText();
    }
    if (c.status != 3) term.Type("\x04");
    EXPECT_EQ(term.Wait(), c.status) << c.keys;
  }
}

// `text` as a window `columns` cells wide shows it: each line cut into
// rows (every character here takes one cell).
std::string Wrapped(const std::string& text, size_t columns) {
  std::string out, row;
  size_t cells = 0;
  auto end_row = [&] {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
    row.clear();
    cells = 0;
  };
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      end_row();
      continue;
    }
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (cells == columns) end_row();
      cells++;
    }
    row += text[i];
  }
  return out;
}

TEST_F(Terminal, DrawsWithinANarrowWindow) {
  TerminalSession term(Program(), {}, home_, 30, 50);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("SELECT 'a string longer than the window is wide' AS s;\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
      << term.ScreenText();
  // Results take at least 80 cells, as .maxwidth does: the window wraps them.
  EXPECT_EQ(term.ScreenText(),
            Wrapped(Banner() + "memory D SELECT 'a string longer than the window is wide' AS s;\n"
                               "┌─────────────────────────────────────────┐\n"
                               "│                    s                    │\n"
                               "│                 varchar                 │\n"
                               "├─────────────────────────────────────────┤\n"
                               "│ a string longer than the window is wide │\n"
                               "└─────────────────────────────────────────┘\n"
                               "memory D\n",
                    30));
}

// The top rule of the last box on the screen.
std::string LastTopRule(const std::string& screen) {
  size_t at = screen.rfind("\n┌");
  if (at == std::string::npos) return "";
  return screen.substr(at + 1, screen.find('\n', at + 1) - at - 1);
}

std::string TopRule(size_t width) {
  std::string rule = "┌";
  for (size_t i = 0; i + 2 < width; i++) rule += "─";
  return rule + "┐";
}

TEST_F(Terminal, FollowsTheWindowsWidthWhenItChanges) {
  TerminalSession term(Program(), {}, home_, 100, 50);
  ASSERT_TRUE(term.WaitForText("memory D"));
  const std::string query = "SELECT repeat('x', 120) AS s;";
  term.Type(query + "\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
      << term.ScreenText();
  EXPECT_EQ(LastTopRule(term.ScreenText()), TopRule(100));
  // A narrower window: the line being typed is drawn at its width, and the
  // next result is as wide as the window.
  term.Resize(85, 50);
  term.Type(query + " --" + std::string(70, '-'));
  ASSERT_TRUE(term.WaitForText("\n" + std::string(9 + query.size() + 3 + 70 - 85, '-') + "\n"))
      << term.ScreenText();
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 3); }))
      << term.ScreenText();
  EXPECT_EQ(LastTopRule(term.ScreenText()), TopRule(85));
}

// A terminal that cannot move its cursor reads the lines itself, echoing
// them; the prompt comes before each statement, two blanks before each
// further line of it.
TEST_F(Terminal, ReadsPlainLinesOnADumbTerminal) {
  TerminalSession term("/usr/bin/env", {"TERM=dumb", Program()}, home_);
  ASSERT_TRUE(term.WaitForText("memory D"));
  term.Type("SELECT 1 AS one\r");
  // The next line is typed once the program has prompted for it: before, the
  // terminal would echo it first.
  ASSERT_TRUE(term.WaitFor([&](const std::string&) {
    return term.raw().size() > 2 && term.raw().substr(term.raw().size() - 4) == "\r\n  ";
  })) << term.ScreenText();
  term.Type(";\r");
  ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
      << term.ScreenText();
  EXPECT_EQ(term.ScreenText(), Banner() +
                                   "memory D SELECT 1 AS one\n"
                                   "  ;\n"
                                   "┌───────┐\n"
                                   "│  one  │\n"
                                   "│ int32 │\n"
                                   "├───────┤\n"
                                   "│     1 │\n"
                                   "└───────┘\n"
                                   "memory D\n");
  term.Type("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(ReadFile(home_ + "/.duckdb_history"), "SELECT 1 AS one\r\n;\n");
}

TEST_F(Terminal, PaintsInTheColoursOfTheTerminalsBackground) {
  struct Case {
    std::string background;
    std::string prompt, keyword, number, frame;
  };
  const std::string frame = "\x1b[90m┌";
  for (const Case& c : {
           Case{"", "\x1b[1m\x1b[38;5;208mmemory", "\x1b[32mSELECT ", "\x1b[33m42", frame},
           Case{"rgb:0000/0000/0000", "\x1b[1m\x1b[38;5;208mmemory", "\x1b[1m\x1b[38;5;33mSELECT ",
                "\x1b[38;5;212m42", frame},
           Case{"rgb:ffff/ffff/ffff", "\x1b[1m\x1b[38;5;166mmemory", "\x1b[1m\x1b[38;5;27mSELECT ",
                "\x1b[38;5;90m42", frame},
       }) {
    TerminalSession term(Program(), {}, home_, 80, 50, c.background);
    ASSERT_TRUE(term.WaitForText("memory D"));
    term.Type("SELECT 42 AS x;\r");
    ASSERT_TRUE(term.WaitFor([](const std::string& s) { return EndsWithPrompt(s, 2); }))
        << term.ScreenText();
    for (const std::string& painted : {c.prompt, c.keyword, c.number, c.frame}) {
      EXPECT_NE(term.raw().find(painted), std::string::npos) << c.background << " " << painted;
    }
  }
}

TEST(TerminalBackground, IsDarkOrLightByTheLuminanceOfItsColour) {
  struct Case {
    std::string answer;
    shell::Background background;
  };
  using shell::Background;
  for (const Case& c : {
           Case{"\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;c", Background::kDark},
           Case{"\x1b]11;rgb:6000/6000/6000\x1b\\\x1b[?62;c", Background::kDark},
           Case{"\x1b]11;rgb:ffff/0000/0000\x07", Background::kDark},
           Case{"\x1b]11;rgb:6400/6400/6400\x07", Background::kUnknown},
           Case{"\x1b]11;rgb:a000/a000/a000\x07", Background::kUnknown},
           Case{"\x1b]11;rgb:0000/d000/0000\x07", Background::kUnknown},
           Case{"\x1b]11;rgb:b000/b000/b000\x07", Background::kLight},
           Case{"\x1b]11;rgb:0000/e000/0000\x07", Background::kLight},
           Case{"\x1b]11;rgb:ff/ff/ff\x07", Background::kUnknown},
           Case{"\x1b[?62;c", Background::kUnknown},
       }) {
    EXPECT_EQ(shell::BackgroundFromAnswer(c.answer), c.background);
  }
}

}  // namespace
}  // namespace shell_test
