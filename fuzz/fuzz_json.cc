// JSON validation and compaction: compaction accepts exactly the valid
// texts, yields valid JSON, and is idempotent.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"

using namespace brintel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = json::Valid(text);
  if (valid != !json::Check(text)) abort();
  std::string once;
  Error err = json::AppendCompact(once, text);
  if (valid == static_cast<bool>(err)) abort();
  if (!valid) {
    if (!once.empty()) abort();
    return 0;
  }
  if (!json::Valid(once)) abort();
  std::string twice;
  if (json::AppendCompact(twice, once) || twice != once) abort();
  if (auto members = json::DecodeObject(text); members.ok()) {
    for (const auto& m : *members) {
      if (!json::Valid(m.raw)) abort();
      (void)json::DecodeString(m.raw);
      (void)json::DecodeInt64(m.raw);
      (void)json::DecodeStringArray(m.raw);
    }
  }
  std::string encoded = json::EncodeString(text);
  auto back = json::DecodeString(encoded);
  if (!json::Valid(encoded) || !back.ok()) abort();
  return 0;
}
