// JSON validation and compaction: compaction accepts exactly the valid
// texts, yields valid JSON, and is idempotent.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"

using namespace brintel;

namespace {

constexpr std::string_view kSpace = " \t\r\n";

// Returns a view into s, or an empty one when s is all white space. For " ab " the first kept
// index is 1 and the last 2, giving length 2.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = json::Valid(text);
  if (valid != !json::Check(text)) abort();
  std::string once;
  Error err = json::AppendCompact(once, text);
  // A set error means refusal, so the two flags must differ; equal ones mean AppendCompact and
  // Valid disagree.
  if (valid == static_cast<bool>(err)) abort();
  if (!valid) {
    // A refused text must leave the output untouched.
    if (!once.empty()) abort();
    return 0;
  }
  if (!json::Valid(once)) abort();
  std::string twice;
  if (json::AppendCompact(twice, once) || twice != once) abort();
  if (auto members = json::DecodeObject(text); members.ok()) {
    // The members tile the object: between two values lie only white space,
    // a comma, the next key literal (naming the member) and a colon.
    size_t at = text.find_first_not_of(kSpace);
    // The text is valid here, so it has a non-space character and at is a real index. Decoding may
    // also succeed for a text that is no object, but then any member aborts below.
    const bool object = text[at] == '{';
    if (object) ++at;
    for (size_t i = 0; i < members->size(); ++i) {
      const auto& m = (*members)[i];
      if (!json::Valid(m.raw) || !object) abort();
      const size_t start = m.raw.data() - text.data();
      if (start < at || start + m.raw.size() > text.size()) abort();
      // With {"a":1,"b":2} the first value starts at 5 and the gap from 1 is "a": with its colon.
      // The next gap runs from 6 to 11, and dropping its comma leaves "b": in the same form.
      std::string_view gap = Trim(text.substr(at, start - at));
      if (i > 0) {
        if (!gap.starts_with(',')) abort();
        gap = Trim(gap.substr(1));
      }
      if (!gap.ends_with(':')) abort();
      auto name = json::DecodeString(Trim(gap.substr(0, gap.size() - 1)));
      if (!name.ok() || *name != m.name) abort();
      at = start + m.raw.size();
      (void)json::DecodeString(m.raw);
      (void)json::DecodeInt64(m.raw);
      (void)json::DecodeStringArray(m.raw);
    }
    // For an empty object the loop never runs, and at still points just past the opening brace.
    if (object && Trim(text.substr(at)) != "}") abort();
  }
  std::string encoded = json::EncodeString(text);
  auto back = json::DecodeString(encoded);
  if (!json::Valid(encoded) || !back.ok()) abort();
  return 0;
}
