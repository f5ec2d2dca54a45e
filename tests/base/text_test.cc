/*
 * Checks the text helpers with tables: decoding one UTF-8 character, quoting, trimming white
 * space, and cleaning, splitting and joining path strings. Input outside ASCII is spelled byte by
 * byte, because much depends on where a valid sequence ends and a stray byte begins. In the
 * decoding, quoting and trimming tests a malformed byte stands for itself and must not affect its
 * neighbours.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace brintel::text {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(TextDecodeRune, ShortestFormScalarValuesOnly) {
  struct RuneCase {
    std::string in;
    char32_t value;
    std::size_t size;
  };
  // The valid rows include edges of the ranges, such as U+D7FF just below the surrogates and
  // U+10FFFF, the last code point. A failure has size 1 however many bytes looked plausible, so a
  // caller can step over one byte and try again.
  const RuneCase cases[] = {
      {"a", 'a', 1},
      {"\xc2\x80", 0x80, 2},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc1\xbf", kReplacementChar, 1},          // overlong
      {"\xe0\x9f\xbf", kReplacementChar, 1},      // overlong
      {"\xed\xa0\x80", kReplacementChar, 1},      // surrogate
      {"\xf4\x90\x80\x80", kReplacementChar, 1},  // above U+10FFFF
      {"\xe2\x82", kReplacementChar, 1},          // truncated
      {"\xe2\x82"
       "a",
       kReplacementChar, 1},
      {"\x80", kReplacementChar, 1},
      {"\xf8\x88\x80\x80\x80", kReplacementChar, 1},
  };
  for (const RuneCase& c : cases) {
    const Rune r = DecodeRune(c.in);
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.size, c.size) << c.in;
    // A genuine U+FFFD and a failure carry the same value, and only the size separates them: ef bf
    // bd has size 3 and is valid, a lone 80 has size 1 and is not.
    EXPECT_EQ(r.Invalid(), c.size == 1 && c.value == kReplacementChar) << c.in;
  }
}

TEST(TextQuote, EscapesLikeGo) {
  const Case cases[] = {
      {"", R"("")"},
      {"abc def", R"("abc def")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b[0m\x7f", 6), R"("\x00\x1b[0m\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xe2\x82"
       "a",
       R"("\xe2\x82a")"},
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xef\xbf\xbd",
       "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xef\xbf\xbd\""},
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xef\xbf\xbe", R"("\ufffe")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Unassigned code points are escaped; recently assigned ones are not.
      {"\xcd\xb8", R"("\u0378")"},
      {"\xe0\xb1\x8e", R"("\u0c4e")"},
      {"\xf3\xa0\x87\xb0", R"("\U000e01f0")"},
      {"\xf0\x9f\xab\xb8", "\"\xf0\x9f\xab\xb8\""},
      {"\xe0\xa1\xb0", "\"\xe0\xa1\xb0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << c.in;
  }
}

TEST(TextTrimSpace, UnicodeWhiteSpaceOnly) {
  // Trimming from the end has to recognise whole characters. In the last row e3 80 80 is U+3000
  // and goes as a unit, while the 80 before it belongs to no character and stays.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b \t\n", "a b"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},
      {"\xc2\x85\xe2\x80\xa8x\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe1\x9a\x80\xe2\x80\x80\xe2\x80"
       "\x8a",
       "x"},
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // U+200B is no white space
      {"\xef\xbb\xbfx ", "\xef\xbb\xbfx"},
      {" \xa0x\xa0 ", "\xa0x\xa0"},  // a lone A0 byte is not U+00A0
      {" \xc2", "\xc2"},
      {"a\x80\xe3\x80\x80", "a\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
  }
}

TEST(TextPath, CleanPath) {
  // A rooted path cannot climb above /, so /abc/def/../../.. gives /, while a relative one keeps
  // what it cannot resolve and abc/def/../../.. gives "..". Names such as ..a and ... are ordinary
  // elements.
  const Case cases[] = {
      {"", "."},
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../../abc", "../../abc"},
      {"/", "/"},
      {"/abc/", "/abc"},
      {"abc/def/", "abc/def"},
      {"./", "."},
      {"../", ".."},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"..a/.b./...", "..a/.b./..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  }
}

TEST(TextPath, DirAndBase) {
  struct PathCase {
    std::string in, dir, base;
  };
  // Dir cleans everything up to the last slash, so a trailing slash makes the whole path the
  // directory: a//b/../c// gives a/c. Base ignores trailing slashes and gives c.
  const PathCase cases[] = {
      {"", ".", "."},          {".", ".", "."},         {"/.", "/", "."},
      {"/", "/", "/"},         {"////", "/", "/"},      {"/foo", "/", "foo"},
      {"x/", "x", "x"},        {"abc", ".", "abc"},     {"abc/def", "abc", "def"},
      {"a/b/.x", "a/b", ".x"}, {"a/b/c.", "a/b", "c."}, {"a//b/../c//", "a/c", "c"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(Dir(c.in), c.dir) << c.in;
    EXPECT_EQ(Base(c.in), c.base) << c.in;
  }
}

// Empty elements are skipped, so joining nothing but empty ones gives "" and not ".". The rest is
// cleaned after joining: a and ../../x become a/../../x, then ../x.
TEST(TextPath, Join) {
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"a"}), "a");
  EXPECT_EQ(Join({"a", "b"}), "a/b");
  EXPECT_EQ(Join({"a", ""}), "a");
  EXPECT_EQ(Join({"", "b"}), "b");
  EXPECT_EQ(Join({"a", "", "b"}), "a/b");
  EXPECT_EQ(Join({"/", "a"}), "/a");
  EXPECT_EQ(Join({"/", ""}), "/");
  EXPECT_EQ(Join({"a/", "/b/"}), "a/b");
  EXPECT_EQ(Join({"/a", "b/..", "c"}), "/a/c");
  EXPECT_EQ(Join({"a", "../../x"}), "../x");
}

}  // namespace
}  // namespace brintel::text
