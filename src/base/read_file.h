// Reading a whole small file (a configuration, a token list) into memory.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace brintel {

// The whole file at `path`, at most `max_bytes` of it (0: no limit). Errors
// read "open PATH: reason" or "read PATH: reason" (ENOENT stays visible to
// IsNotExist), and "read PATH: larger than N bytes" past the limit.
Result<std::string> ReadFile(const std::string& path, size_t max_bytes = 0);

}  // namespace brintel
