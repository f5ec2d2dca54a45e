// Small file-system operations shared by downloading, placing and staging,
// with errors worded as "OP PATH: reason" like the rest of our messages.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"
#include "base/result.h"

namespace brintel::provision {

// Creates `path` and any missing parents with `mode` (less the umask); no
// error when `path` already is a directory. An empty path cannot be created.
Error mkdirAll(const std::string& path, mode_t mode);

// No error when `path` can be stat'ed (following symlinks); otherwise
// "stat PATH: reason".
Error statPath(const std::string& path);

// Creates (or truncates) an empty file with `mode` (less the umask).
Error writeEmptyFile(const std::string& path, mode_t mode);

}  // namespace brintel::provision
