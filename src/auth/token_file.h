// Opaque bearer tokens listed in a file, one a line: the SHA-256 of the
// token in hex, then its scopes separated by spaces. Blank lines and lines
// starting with "#" are skipped. The file holds no token itself.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::auth {

class TokenSet {
 public:
  struct Entry {
    std::array<unsigned char, 32> digest;
    std::vector<std::string> scopes;
    int line;  // in the file, from 1: what log lines name
  };

  // Reads and parses `path`. Errors name the file and line, never a value.
  static Result<TokenSet> Load(const std::string& path);
  static Result<TokenSet> Parse(std::string_view text, const std::string& name);

  // The entry whose digest is the SHA-256 of `token`, or nullptr. Every
  // entry is compared, each in constant time.
  const Entry* Find(std::string_view token) const;

  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace brintel::auth
