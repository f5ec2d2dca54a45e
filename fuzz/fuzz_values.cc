// Two small texts that cross a trust boundary, picked by the first byte:
//   even  a size of the budget switches ("4GiB", "1.5 GB"): what parses is a
//         size in range, the same in any case, and a formatted size reads
//         back as at most itself and within a tenth of its unit
//   odd   the confinement policy's text, as the launcher and the worker read
//         it: what decodes encodes to text that decodes the same, and a
//         policy built of the input's lines survives the round trip
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/byte_size.h"
#include "confinement.h"

using namespace brintel;

namespace {

bool samePolicy(const confine::Policy& a, const confine::Policy& b) {
  return a.exec == b.exec && a.read == b.read && a.write == b.write && a.network == b.network;
}

void sizeText(std::string_view text) {
  const std::optional<uint64_t> n = bytesize::Parse(text);
  if (n && (*n < 1 || *n >= (uint64_t{1} << 63))) abort();
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (bytesize::Parse(upper) != n) abort();
  // A size of the input's first eight bytes, formatted and read back.
  uint64_t raw = 0;
  for (size_t i = 0; i < std::min<size_t>(8, text.size()); ++i) raw = raw << 8 | uint8_t(text[i]);
  raw >>= 2;  // below 2^62, where the decimals of a TiB figure still fit a double
  if (raw == 0) return;
  const std::string shown = bytesize::Format(raw);
  const std::optional<uint64_t> back = bytesize::Parse(shown);
  if (!back) abort();
  uint64_t unit = 1;
  while (unit < (uint64_t{1} << 40) && raw / unit >= 1024) unit *= 1024;
  const uint64_t rounding = raw >> 50;  // the double's last bits
  if (unit == 1 ? *back != raw
                : *back > raw + rounding || (*back < raw && raw - *back > unit / 10 + 1 + rounding))
    abort();
}

void policy(std::string_view text) {
  confine::Policy p;
  if (confine::Decode(text, &p)) {
    const std::string again = confine::Encode(p);
    confine::Policy q;
    if (!confine::Decode(again, &q) || !samePolicy(p, q) || confine::Encode(q) != again) abort();
  }
  // The input's lines as paths, dealt out by their first byte.
  confine::Policy built;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string path(text.substr(start, end - start));
    start = end + 1;
    if (path.empty()) {
      built.network = !built.network;
      continue;
    }
    auto& list = path[0] % 3 == 0 ? built.exec : path[0] % 3 == 1 ? built.read : built.write;
    list.push_back(std::move(path));
  }
  confine::Policy decoded;
  if (!confine::Decode(confine::Encode(built), &decoded) || !samePolicy(built, decoded)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    sizeText(text);
  } else {
    policy(text);
  }
  return 0;
}
