// The archive listing checks: a listing passes exactly when each of its
// parts does, and a passing member listing holds no absolute name and no
// ".." element.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "provision/archive.h"

using namespace brintel;

namespace {

bool Unsafe(std::string_view name) {
  return name.starts_with('/') || name == ".." || name.starts_with("../") ||
         name.ends_with("/..") || name.find("/../") != std::string_view::npos;
}

bool KnownRefusal(const Error& err) {
  const std::string& m = err.message();
  return m.starts_with("unsafe absolute path ") || m.starts_with("unsafe traversal path ") ||
         m.starts_with("unsafe link ") || m.starts_with("unsafe device node ") ||
         m.starts_with("unsafe fifo ") || m.starts_with("unsafe setuid/setgid file ") ||
         m.starts_with("archive listing: line longer than ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two listings joined by a NUL byte, checked alone and as one.
  const size_t nul = input.find('\0');
  std::string_view a = input.substr(0, nul);
  std::string_view b = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const std::string joined = std::string(a) + "\n" + std::string(b);

  for (auto check : {provision::checkMemberListing, provision::checkVerboseListing}) {
    Error whole = check(joined);
    Error first = check(a);
    Error second = check(b);
    if (static_cast<bool>(whole) != (first || second)) abort();
    for (const Error* err : {&whole, &first, &second}) {
      if (*err && !KnownRefusal(*err)) abort();
    }
  }

  if (!provision::checkMemberListing(joined)) {
    for (std::string_view rest = joined; !rest.empty();) {
      const size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (Unsafe(text::TrimSpace(line))) abort();
    }
  }
  return 0;
}
