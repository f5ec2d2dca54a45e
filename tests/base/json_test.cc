/*
 * Pins down the JSON helpers with tables of input and expected result: encoding strings,
 * compacting, checking syntax, decoding values and matching field names. The decoders report
 * syntax errors in the same words as Check, and do so before they complain about the kind of
 * value. Decoded numbers and strings are compared as values, while object members and array
 * elements are compared as source text. Bytes outside ASCII are written as hex escapes, and a
 * literal is split where the next letter would otherwise be read as a hex digit.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brintel::json {
namespace {

// One table row: `in` goes to the function under test, and `want` is the expected output or, in
// the error tables, the exact message.
struct Case {
  std::string in;
  std::string want;
};

TEST(JsonEncodeString, EscapesAsTheProtocolWrites) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain /text/", R"("plain /text/")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      // Each byte that is not part of valid UTF-8 becomes one \ufffd.
      {"a\xff", R"("a\ufffd")"},
      {"\xe2\x82"
       "a",
       R"("\ufffd\ufffda")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\x80", R"("\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeString(c.in), c.want) << c.in;
    // The size must equal the real encoded length, both quotes included. For <a&b> that is 2
    // quotes, 2 letters and three escapes of 6 characters, 22 in all.
    EXPECT_EQ(EncodedStringSize(c.in), c.want.size()) << c.in;
  }
  std::string out = "x:";
  // The text already in the buffer must survive, and the quotes belong to what is appended.
  AppendString(out, "<");
  EXPECT_EQ(out, R"(x:"\u003c")");
}

// White space goes only where it stands between tokens. Blanks inside a string stay, and an
// escaped quote must not end the string, or the " ]" after it would be taken for structure.
// Numbers, member order, duplicate names and existing escapes are copied as spelled, so -0.5e+10
// is not normalised and \/ stays \/.
TEST(JsonCompact, RemovesWhiteSpaceAndEscapes) {
  // The row ending in e2 80 holds just the first two bytes of what could have become U+2028. They
  // have to be copied as they are, without looking past the closing quote for a third.
  const Case cases[] = {
      {"{\n  \"a\" : [ 1 , 2 ],\n\t\"b\": {\"c\" :\r\n null },\n  \"e\": [ ], \"f\": { }\n}\n",
       R"({"a":[1,2],"b":{"c":null},"e":[],"f":{}})"},
      {R"([ " a  b " , "\" ]" ])", R"([" a  b ","\" ]"])"},
      {R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"b":3})"},
      {" -0.5e+10 ", "-0.5e+10"},
      {R"("\u00e9\n\/")", R"("\u00e9\n\/")"},
      {R"("<a&b>")", R"("\u003ca\u0026b\u003e")"},
      {"[\"\xe2\x80\xa8\", \"\xe2\x80\xa9\"]", R"(["\u2028","\u2029"])"},
      {"\"\xe2\x82\xac\xe2\x80\"", "\"\xe2\x82\xac\xe2\x80\""},
      {"\"\xff\xfe\"", "\"\xff\xfe\""},  // invalid UTF-8 passes through
  };
  for (const Case& c : cases) {
    std::string out = "prefix";
    // The result is false on success, because an Error converts to true when it holds a failure.
    EXPECT_FALSE(AppendCompact(out, c.in)) << c.in;
    EXPECT_EQ(out, "prefix" + c.want) << c.in;
  }
}

// Each round adds 4 bytes of input but 12 of output, so 4004 bytes grow to 12004. Output space
// reckoned from the input length alone would be too small.
TEST(JsonCompact, OutputLongerThanInput) {
  std::string in = "[\"", want = "[\"";
  for (int i = 0; i < 1000; ++i) {
    in += "<\xe2\x80\xa9";
    want += "\\u003c\\u2029";
  }
  in += "\"]";
  want += "\"]";
  std::string out = "prefix";
  EXPECT_FALSE(AppendCompact(out, in));
  EXPECT_EQ(out, "prefix" + want);
}

// Several of these inputs fail only after valid text has been consumed: "[1, 2" at its end and
// "[1] [2]" at the second value. The destination must still hold just the prefix, so a failed call
// leaves no partial output for the caller to remove.
TEST(JsonCompact, AppendsNothingWhenInvalid) {
  for (const char* in : {"", "[1, 2", "{\"a\" : <}", "[1] [2]"}) {
    std::string out = "prefix";
    EXPECT_TRUE(AppendCompact(out, in)) << in;
    EXPECT_EQ(out, "prefix") << in;
  }
}

// The rows cover the number forms the grammar allows: negative zero, either case of the exponent
// letter, and an exponent with or without a sign. Valid has to agree with Check on every row.
TEST(JsonCheck, AcceptsValidValues) {
  for (const std::string in :
       {"0", "-0", "1.5e-3", "1E+2", "-12.0", "true", "false", "null", R"("")", "[]", "{}",
        " \t\n\r{\"a\":[true,false,null,-0,0.5,1E-2,\"\\u00e9\\/\\b\"]} \n",
        "\"\xff\xfe\xed\xa0\x80\"",  // invalid UTF-8 in a string is no syntax error
        "\"\x7f\""}) {
    EXPECT_FALSE(Check(in)) << in << ": " << Check(in).message();
    EXPECT_TRUE(Valid(in)) << in;
  }
}

// A message names the offending character and what the scanner expected at that point. The text 01
// shows how the context decides: 0 is already a complete number, so at top level the 1 comes
// "after top-level value", while in [01] the same 1 comes "after array element".
TEST(JsonCheck, ReportsSyntaxErrors) {
  // Control characters appear in messages as escapes such as \n, \v or \x01, and a single quote
  // gets a backslash because the character is shown in single quotes. A double quote appears bare.
  // A byte order mark is not skipped: its first byte, ef, is reported as U+00EF, which is c3 af in
  // UTF-8.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"[1", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      // At the end of input, states that need a digit or letter see a space.
      {"-", "invalid character ' ' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"1e", "invalid character ' ' in exponent of numeric literal"},
      {"[1e+", "invalid character ' ' in exponent of numeric literal"},
      {"tr", "invalid character ' ' in literal true (expecting 'u')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')"},
      {R"("\)", "invalid character ' ' in string escape code"},
      {R"("\u12)", "invalid character ' ' in \\u hexadecimal character escape"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"01", "invalid character '1' after top-level value"},
      {"1 2", "invalid character '2' after top-level value"},
      {R"({}"x")", "invalid character '\"' after top-level value"},
      {"[01]", "invalid character '1' after array element"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[}", "invalid character '}' looking for beginning of value"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1]", "invalid character ']' after object key:value pair"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\v1", "invalid character '\\v' looking for beginning of value"},
      {std::string("1\x00", 2), "invalid character '\\x00' after top-level value"},
      // A stray byte reads as the Latin-1 character of the same value.
      {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.in).message(), c.want) << c.in;
    EXPECT_FALSE(Valid(c.in)) << c.in;
  }
}

TEST(JsonCheck, LimitsNestingDepth) {
  // Repeats `open` depth times, adds a 1 and repeats `close` as often. The pair {"a":[ opens two
  // levels at once, so 5000 repetitions of it reach depth 10000.
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Depth 10000 is the last one accepted. Objects and arrays count towards the same limit, which
  // is why the mixed nesting below uses half as many repetitions.
  const std::string deepest = nested(10000, "[", "]");
  EXPECT_FALSE(Check(deepest));
  std::string out;
  EXPECT_FALSE(AppendCompact(out, deepest));
  EXPECT_EQ(out, deepest);
  EXPECT_FALSE(Check(nested(5000, "{\"a\":[", "]}")));

  // One level more is refused at the bracket that opens it, with a message that tells depth apart
  // from bad syntax.
  EXPECT_EQ(Check(nested(10001, "[", "]")).message(), "invalid character '[' exceeded max depth");
  // Exactly at the limit the value is still read to its end, so the stray x gets the ordinary
  // message for trailing text.
  EXPECT_EQ(Check(nested(5000, "{\"a\":[", "]}") + "x").message(),
            "invalid character 'x' after top-level value");
  // The extra outer array shifts everything down one level. The last { then opens level 10000 and
  // the [ inside it level 10001, so the message names '['.
  EXPECT_EQ(Check("[" + nested(5000, "{\"a\":[", "]}") + "]").message(),
            "invalid character '[' exceeded max depth");
  // Far deeper input fails without exhausting the call stack.
  EXPECT_TRUE(Check(std::string(10'000'000, '[')));
}

TEST(JsonDecodeObject, MembersInOrderWithExactRawText) {
  // Brackets and braces inside strings must not count as structure: the value of c contains }{ and
  // an escaped quote, and the first element of e is a lone ]. The odd spacing checks that blanks
  // around names, colons and commas are skipped.
  const std::string text =
      " {\"b\" : 1 ,\"a\":\"x\" ,\n \"b\":[1, 2] , \"c\":{\"d\":\"}{\\\"\"},\"e\":[\"]\",{}], "
      "\"f\" : null, \"g\":-1.5e3 } ";
  Result<std::vector<Member>> got = DecodeObject(text);
  ASSERT_TRUE(got) << got.error().message();
  // Both members named b are kept, in source order, so choosing between duplicates is left to the
  // caller. The raw text loses the blanks around a value but keeps those inside it, as in [1, 2].
  const std::vector<std::pair<std::string, std::string>> want = {
      {"b", "1"},           {"a", R"("x")"}, {"b", "[1, 2]"}, {"c", R"({"d":"}{\""})"},
      {"e", R"(["]",{}])"}, {"f", "null"},   {"g", "-1.5e3"},
  };
  // The sizes are asserted first, so that a short result ends the test instead of being indexed
  // past its end.
  ASSERT_EQ(got->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].name, want[i].first) << i;
    EXPECT_EQ((*got)[i].raw, want[i].second) << i;
  }
}

TEST(JsonDecodeObject, DecodesMemberNames) {
  // The second literal adds a real newline after the closing brace, which is allowed as trailing
  // white space.
  Result<std::vector<Member>> got = DecodeObject(R"({"\u0041\ud83d\ude00\ud800x":1, "\n\"":2})"
                                                 "\n");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "A\xf0\x9f\x98\x80\xef\xbf\xbdx");
  EXPECT_EQ((*got)[1].name, "\n\"");
}

TEST(JsonDecodeObject, NullEmptyAndWrongKinds) {
  // A null decodes without error to no members, so this result alone cannot tell it from an empty
  // object.
  for (const char* in : {"null", " null ", "{}", "{ \n }"}) {
    Result<std::vector<Member>> got = DecodeObject(in);
    ASSERT_TRUE(got) << in;
    EXPECT_TRUE(got->empty()) << in;
  }
  const Case errors[] = {
      {"[1]", "json: cannot unmarshal array into object"},
      {R"("s")", "json: cannot unmarshal string into object"},
      {"12", "json: cannot unmarshal number into object"},
      {"true", "json: cannot unmarshal bool into object"},
      // Syntax comes before type, wherever the syntax error is.
      {"[1,}", "invalid character '}' looking for beginning of value"},
      {R"({"a":1} {)", "invalid character '{' after top-level value"},
      {"", "unexpected end of JSON input"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(DecodeObject(c.in).error().message(), c.want) << c.in;
  }
}

TEST(JsonDecodeString, ResolvesEscapesAndReplacesInvalidText) {
  const Case cases[] = {
      {R"("abc")", "abc"},
      {R"( "\"\\\/\b\f\n\r\t" )", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ude00\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\ude00\ude00")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"a\xff\"", "a\xef\xbf\xbd"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"<\x7f\xef\xbf\xbd>\"", "<\x7f\xef\xbf\xbd>"},
      {"null", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> got = DecodeString(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
  const Case errors[] = {
      {"1", "json: cannot unmarshal number into string"},
      {"[]", "json: cannot unmarshal array into string"},
      {"{}", "json: cannot unmarshal object into string"},
      {"false", "json: cannot unmarshal bool into string"},
      {R"("abc)", "unexpected end of JSON input"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(DecodeString(c.in).error().message(), c.want) << c.in;
  }
}

TEST(JsonDecodeInt64, AcceptsOnlyIntegersInRange) {
  // Both ends of the int64_t range are accepted, and the error table below starts one step beyond
  // each of them. Negative zero and null both give 0.
  const std::pair<std::string, int64_t> good[] = {
      {"0", 0},
      {"-0", 0},
      {" 42 ", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"null", 0},
  };
  for (const auto& [in, want] : good) {
    Result<int64_t> got = DecodeInt64(in);
    ASSERT_TRUE(got) << in << ": " << got.error().message();
    EXPECT_EQ(*got, want) << in;
  }
  // The spelling decides, not the value: 1.0 and 1e3 are whole numbers but are refused because of
  // the point and the exponent. The number is quoted in the message as written, while other kinds
  // are just named. 01 never gets as far as conversion, since it is a syntax error.
  const Case errors[] = {
      {"9223372036854775808", "json: cannot unmarshal number 9223372036854775808 into int64"},
      {"-9223372036854775809", "json: cannot unmarshal number -9223372036854775809 into int64"},
      {"1.0", "json: cannot unmarshal number 1.0 into int64"},
      {"1e3", "json: cannot unmarshal number 1e3 into int64"},
      {R"("1")", "json: cannot unmarshal string into int64"},
      {"true", "json: cannot unmarshal bool into int64"},
      {"[1]", "json: cannot unmarshal array into int64"},
      {"{}", "json: cannot unmarshal object into int64"},
      {"01", "invalid character '1' after top-level value"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(DecodeInt64(c.in).error().message(), c.want) << c.in;
  }
}

TEST(JsonDecodeArray, ElementsAsExactText) {
  // The elements are string_views and own no characters, so the text has to outlive them. Here it
  // is a literal, which lives as long as the program. The comma and bracket inside "x,]" must not
  // split or end the array.
  Result<std::vector<std::string_view>> got =
      DecodeArray(R"( [ 1 , "x,]" , [2,[3]] ,{"a":[]},null ] )");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got,
            (std::vector<std::string_view>{"1", R"("x,]")", "[2,[3]]", R"({"a":[]})", "null"}));
  for (const char* in : {"null", "[]", "[ ]"}) {
    Result<std::vector<std::string_view>> none = DecodeArray(in);
    ASSERT_TRUE(none) << in;
    EXPECT_TRUE(none->empty()) << in;
  }
  EXPECT_EQ(DecodeArray("{}").error().message(), "json: cannot unmarshal object into array");
  EXPECT_EQ(DecodeArray("[1,]").error().message(),
            "invalid character ']' looking for beginning of value");
}

TEST(JsonDecodeStringArray, StringsAndNulls) {
  // A null element becomes an empty string instead of being dropped, so four elements in give four
  // out and positions still match.
  Result<std::vector<std::string>> got = DecodeStringArray(R"(["a", null, "\u0041\n", ""])");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (std::vector<std::string>{"a", "", "A\n", ""}));
  Result<std::vector<std::string>> none = DecodeStringArray("null");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The message shows which level was wrong: a bad element fails "into string", a bad outer value
  // "into string array".
  const Case errors[] = {
      {R"(["a", 1])", "json: cannot unmarshal number into string"},
      {R"(["a", ["b"]])", "json: cannot unmarshal array into string"},
      {"{}", "json: cannot unmarshal object into string array"},
      {R"("a")", "json: cannot unmarshal string into string array"},
      {R"(["a")", "unexpected end of JSON input"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(DecodeStringArray(c.in).error().message(), c.want) << c.in;
  }
}

// White space around the literal is ignored, but the rest must be exactly null: a prefix, a
// repetition or the quoted word does not count.
TEST(JsonIsNull, OnlyTheNullLiteral) {
  EXPECT_TRUE(IsNull("null"));
  EXPECT_TRUE(IsNull(" null\n"));
  EXPECT_FALSE(IsNull(""));
  EXPECT_FALSE(IsNull("nul"));
  EXPECT_FALSE(IsNull(R"("null")"));
  EXPECT_FALSE(IsNull("nullnull"));
}

TEST(JsonMatchField, ExactFirstThenSimpleCaseFolding) {
  const std::string_view envelope[] = {"type", "req_id", "method"};
  // The number is the index in the field list, or -1 for no match. The bytes c5 bf are U+017F,
  // which folds to s, so the last name reads as "stype" and matches nothing.
  const std::pair<std::string, int> cases[] = {
      {"type", 0},   {"TYPE", 0},   {"Req_Id", 1}, {"REQ_ID", 1},        {"mEtHoD", 2},
      {"reqid", -1}, {"type ", -1}, {"", -1},      {"\xc5\xbftype", -1},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(MatchField(name, envelope), want) << name;
  }

  // Name and name differ only in case, which separates the exact pass from the folded one. sql and
  // key contain letters that characters outside ASCII fold to. ss is there to be missed, because
  // full case folding would map the sharp s to it.
  const std::string_view fields[] = {"Name", "name", "sql", "key", "id", "ss"};
  const std::pair<std::string, int> folded[] = {
      {"name", 1},  // the exact spelling wins over an earlier folded match
      {"Name", 0},
      {"NAME", 0},        // else the first field equal under folding
      {"\xc5\xbfql", 2},  // U+017F
      {"SQL", 2},
      {"\xe2\x84\xaa"
       "EY",
       3},  // U+212A
      // U+0130 and U+0131 (dotted and dotless I) have no simple folding to i.
      {"\xc4\xb0"
       "d",
       -1},  // U+0130
      {"\xc4\xb1"
       "d",
       -1},              // U+0131
      {"\xc3\x9f", -1},  // sharp s is not "ss" under simple folding
  };
  for (const auto& [name, want] : folded) {
    EXPECT_EQ(MatchField(name, fields), want) << name;
  }
}

}  // namespace
}  // namespace brintel::json
