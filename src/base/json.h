// JSON with the protocol's exact conventions (those of Go's encoding/json):
//  - writing: compact, "<" ">" "&" as \u003c \u003e \u0026, U+2028/U+2029 as
//    \u2028/\u2029, each byte of invalid UTF-8 in a string as \ufffd;
//  - reading: one value with surrounding white space, nesting depth at most
//    10000, member names matched exactly first and then by simple case
//    folding, the last duplicate wins, null leaves a field empty, wrong JSON
//    types and numbers outside int64 fail, decoded strings get U+FFFD for
//    invalid UTF-8 and unpaired surrogate escapes.
// No library we can install has these exact semantics, so this module is ours.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::json {

// Exact JSON text of one value; empty means "no value".
using RawJson = std::string;

// True when `text` is exactly one JSON value, optionally surrounded by
// JSON white space (space, tab, line feed, carriage return).
bool Valid(std::string_view text);
// Why `text` is not one JSON value (a syntax message such as
// "invalid character 'x' looking for beginning of value"); no error when valid.
Error Check(std::string_view text);

// Appends `text` with insignificant white space removed and the escaping
// above applied to "<", ">", "&", U+2028 and U+2029. Bytes that are not valid
// UTF-8 pass through unchanged. Fails (appending nothing) when `text` is not
// one valid JSON value.
Error AppendCompact(std::string& out, std::string_view text);

// Appends `s` as a JSON string literal, quotes included.
void AppendString(std::string& out, std::string_view s);
std::string EncodeString(std::string_view s);
// The number of bytes AppendString appends for `s`, found without building it.
size_t EncodedStringSize(std::string_view s);

// One member of a decoded object: its decoded name and its value's exact text.
struct Member {
  std::string name;
  std::string_view raw;  // points into the decoded input
};

// Decodes an object into its members in input order. The text null yields no
// members. Any other kind of value, or invalid text, is an error.
Result<std::vector<Member>> DecodeObject(std::string_view text);

// Decodes one value of a given type. `raw` is a value's exact text as found
// in Member::raw. A null value yields the empty value (IsNull tells it apart).
bool IsNull(std::string_view raw);
Result<std::string> DecodeString(std::string_view raw);
Result<int64_t> DecodeInt64(std::string_view raw);
Result<std::vector<std::string>> DecodeStringArray(std::string_view raw);
// Array elements, each as its exact text; null yields none.
Result<std::vector<std::string_view>> DecodeArray(std::string_view raw);

// Index of the field that a member called `name` fills: the field spelled
// exactly so, else the one equal under simple case folding, else -1.
int MatchField(std::string_view name, std::span<const std::string_view> fields);

}  // namespace brintel::json
