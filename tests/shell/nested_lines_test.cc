// Nested values too wide for their duckbox column, laid out along their
// structure: one member or element a line, compact when that is too long,
// and no layout at all when a plain value cannot fit.
#include "render/nested_lines.h"

#include <gtest/gtest.h>

#include <ostream>

namespace shell {
namespace {

struct LayoutCase {
  const char* name;
  const char* text;
  size_t width;
  size_t max_lines;
  std::vector<std::string> lines;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class NestedLinesTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NestedLinesTest, LaysOut) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(NestedLines(c.text, c.width, c.max_lines), c.lines);
}

const LayoutCase kCases[] = {
    // Members a line two cells in; what fits stays whole; a list of plain
    // values fills its lines to the edge, one cell in; NULL reads as null
    // except in a map of plain values.
    {"struct_members",
     "{'a': NULL, 'tags': [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,"
     " 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29], 'd': {'x': 1, 'y': b c}, 'm': {k=NULL}, "
     "'long': xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}",
     76,
     36,
     {"{", "  'a': null,",
      "  'tags': [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,",
      "   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29],", "  'd': {'x': 1, 'y': b c},",
      "  'm': {k=NULL},", "  'long': xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "}"}},
    // JSON's own spacing and line breaks give way to regular ones; quoted
    // text keeps its escapes.
    {"json_respaced",
     "\n{\n\"error\"\n:\nfalse,\"s\" : [1\n,2],\"q\": \"a\\\"b\\n\", \"pad\": \"xxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}\n",
     76,
     36,
     {"{", "  \"error\": false,", "  \"s\": [1, 2],", "  \"q\": \"a\\\"b\\n\",",
      "  \"pad\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"", "}"}},
    // Outside quotes line breaks and tabs are dropped and other control
    // bytes escaped; a map's members read key=value.
    {"breaks_and_maps",
     "{'nl': a\nb, 'tab': a\tb, 'cr': a\rb, 'quoted': 'it\\'s\nx', 'map': {k=[1, 2], j=NULL}"
     ", 'pad': yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy}",
     76,
     36,
     {"{", "  'nl': ab,", "  'tab': ab,", "  'cr': a\\rb,", "  'quoted': 'it\\'s\\nx',",
      "  'map': {k=[1, 2], j=null},", "  'pad': yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", "}"}},
    // A list holding objects it cannot fit puts each element on a line when
    // one would land on its bracket's line.
    {"list_of_objects_one_a_line",
     "[1, 2, {\"name\": \"aaaaaaaaaaaaaaaaaaaa\", \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb\", "
     "\"other\": \"cccccccccccccccccccccccc\", \"n\": 1}]",
     76,
     36,
     {"[", " 1,", " 2,", " {", "   \"name\": \"aaaaaaaaaaaaaaaaaaaa\",",
      "   \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb\",", "   \"other\": \"cccccccccccccccccccccccc\",",
      "   \"n\": 1", " }", "]"}},
    // A list holding lists only follows its bracket, then puts each element
    // after its first container on a line of its own.
    {"list_of_lists_flows",
     "[1, 2, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,"
     " 23, 24, 25, 26, 27, 28, 29, 30], 3, [4]]",
     76,
     36,
     {"[1, 2, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, ",
      "  20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30],", " 3,", " [4]", "]"}},
    // Objects put a list's elements a line each only when following the
    // bracket would put one on the bracket's line.
    {"object_after_the_first_line",
     "[1, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, "
     "24, 25, 26, 27, 28, 29, 30], {\"a\": 1}]",
     76,
     36,
     {"[1, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, ",
      "  21, 22, 23, 24, 25, 26, 27, 28, 29, 30],", " {\"a\": 1}", "]"}},
    // A list of containers is broken wherever it starts a line, and so is
    // the first container on the line of a list broken so.
    {"list_of_containers_breaks",
     "{\"x\": [[1]], \"z\": [5, {\"a\": 1, \"b\": 2}], \"w\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10"
     ", 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30]}",
     76,
     36,
     {"{", "  \"x\": [[1]", "  ],", "  \"z\": [5, {\"a\": 1,", "     \"b\": 2", "   }", "  ],",
      "  \"w\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, ",
      "   20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30]", "}"}},
    // Too many lines one a line: members and elements fill the lines with a
    // cell to spare, a container first in a list joins its bracket, and a
    // list of containers in the middle of a line stays whole.
    {"compact",
     "{\"list\": [{\"name\": \"aaaaaaaaaaaaaaaaaaaa\", \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb"
     "\", \"other\": \"cccccccccccccccccccccccc\", \"n\": 1}, 1, 2, {\"name\": \"aaaaaaaaaaa"
     "aaaaaaaaa\", \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb\", \"other\": \"ccccccccccccccccccc"
     "ccccc\", \"n\": 1}, \"x\", [1, 2]], \"y\": [[1]], \"z\": [{\"a\": 1}], \"v\": 1}",
     76,
     16,
     {"{", "  \"list\": [{",
      "     \"name\": \"aaaaaaaaaaaaaaaaaaaa\", \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb\",",
      "     \"other\": \"cccccccccccccccccccccccc\", \"n\": 1", "   }, 1, 2,", "   {",
      "     \"name\": \"aaaaaaaaaaaaaaaaaaaa\", \"value\": \"bbbbbbbbbbbbbbbbbbbbbbbb\",",
      "     \"other\": \"cccccccccccccccccccccccc\", \"n\": 1", "   }, \"x\", [1, 2]",
      "  ], \"y\": [[1]], \"z\": [{\"a\": 1}], \"v\": 1", "}"}},
    // A map key that is a container breaks as a value does, its value after
    // its closing bracket; a key that is a list of containers breaks even
    // when its member fits.
    {"map_key_too_wide",
     "{[1, 2]=x, [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,"
     " 24, 25, 26, 27, 28, 29, 30]=y}",
     76,
     36,
     {"{", "  [1, 2]=x,",
      "  [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, ",
      "   23, 24, 25, 26, 27, 28, 29, 30]=y", "}"}},
    {"map_key_list_of_containers",
     "{[{'z': 1}]={'a': 1}}",
     22,
     36,
     {"{", "  [{'z': 1", "   }", "  ]={'a':  1}", "}"}},
    // Inside a map's value a struct's key stands a cell further from its
    // value, up to the next comma.
    {"map_value_struct_spacing",
     "{1={'a': {'b': 1, 'c': 2}, 'd': {'e': 3}}}",
     23,
     36,
     {"{", "  1={", "    'a':  {", "      'b':  1,", "      'c': 2", "    },", "    'd': {'e': 3}",
      "  }", "}"}},
    // Narrower than its column a value is put as any member is: whole, but
    // a list of containers is broken all the same.
    {"narrower_map_whole", "{1={'a': 1}}", 31, 36, {"{1={'a':  1}}"}},
    {"narrower_list_of_objects", "[{'a': 1}]", 19, 36, {"[{'a': 1", " }", "]"}},
    // An ARRAY's empty text and line breaks are empty elements.
    {"array_empty_elements",
     "{'s': NULL, 'a': [xxxxxxxxxxxxxxxxxxxx, , x, \n]}",
     40,
     36,
     {"{", "  's': null,", "  'a': [xxxxxxxxxxxxxxxxxxxx, , x, ]", "}"}},
    // A container keeps a cell after it even where no comma follows: one
    // that would fill its line to the edge is broken, in an object or a
    // list alike; with a comma after it, it stays whole.
    {"member_filling_line",
     "{kkk={'a':  {'b':  1}}}",
     23,
     36,
     {"{", "  kkk={", "    'a':  {'b':  1}", "  }", "}"}},
    {"key_member_filling_line",
     "{{'k': {'z': 1}}={'a':  1}}",
     27,
     36,
     {"{", "  {'k': {'z': 1}}={", "    'a':  1", "  }", "}"}},
    {"last_list_of_objects_filling_line",
     "{'b': 2, 'kkkkkkkkk': [{'a': 1}]}",
     25,
     36,
     {"{", "  'b': 2,", "  'kkkkkkkkk': [", "   {'a': 1}", "  ]", "}"}},
    {"last_element_filling_line",
     "[1, 2, {\"kkkkkkkkkkkkkkk\": {\"a\": 1}}]",
     30,
     36,
     {"[", " 1,", " 2,", " {", "   \"kkkkkkkkkkkkkkk\": {", "     \"a\": 1", "   }", " }", "]"}},
    {"member_and_comma_filling_line",
     "{'kkkkkkkkkk': {'a': 1}, 'b': 2}",
     25,
     36,
     {"{", "  'kkkkkkkkkk': {'a': 1},", "  'b': 2", "}"}},
    // A key put on a line of its own keeps the space after it where it fits.
    {"key_alone_keeps_space",
     "{'kkkkkkkkkkkkkk': abcdefghij, 'b': c}",
     20,
     36,
     {"{", "  'kkkkkkkkkkkkkk': ", "  abcdefghij,", "  'b': c", "}"}},
    {"key_alone_at_edge",
     "{'kkkkkkkkkkkkkkk': abcdefghij, 'b': c}",
     20,
     36,
     {"{", "  'kkkkkkkkkkkkkkk':", "  abcdefghij,", "  'b': c", "}"}},
    // A line of plain values ended after a comma keeps its space only where
    // it fits.
    {"list_space_at_edge",
     "[1111111, 22222, 33333, 44444, 55555, 66666, 77777, 88888, 99999]",
     37,
     36,
     {"[1111111, 22222, 33333, 44444, 55555,", " 66666, 77777, 88888, 99999]"}},
    // No layout: too many lines even compact, a plain value wider than its
    // line, text that is not one nested value.
    {"too_many_lines", "{'a': 1, 'b': 2, 'c': 3}", 10, 2, {}},
    {"plain_value_too_wide", "{'k': zzzzzzzzzzzzzzzzzzzz, 'n': 1}", 20, 36, {}},
    {"key_too_wide", "{'kkkkkkkkkkkkkkkkkk': [1, 2, 3]}", 20, 36, {}},
    {"not_nested", "'{a': 1}", 5, 36, {}},
    {"unbalanced", "{'a': [1, 2}", 5, 36, {}},
};

std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, NestedLinesTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace shell
