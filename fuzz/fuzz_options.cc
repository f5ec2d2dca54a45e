// Option parsing: arguments are the input split at NUL bytes.
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  auto out = brintel::app::ParseOptions(args);
  if (out.kind == brintel::app::ParseOutcome::kError && out.message.empty()) __builtin_trap();
  return 0;
}
