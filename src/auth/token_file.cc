/*
 * Loads a list of token digests with their scopes and looks up a token by hashing it. Load reads
 * the file and passes its text to Parse, which splits it into lines and fields and stops at the
 * first bad line, so a caller gets a complete set or an error. Find hashes its argument and
 * compares the result with the stored digests.
 */
#include "auth/token_file.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/read_file.h"

namespace brintel::auth {
namespace {

constexpr size_t kMaxFileBytes = 16 << 20;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

Result<TokenSet> TokenSet::Load(const std::string& path) {
  Result<std::string> text = ReadFile(path, kMaxFileBytes);
  if (!text) return Error::Wrap("token file: ", text.error());
  return Parse(*text, path);
}

Result<TokenSet> TokenSet::Parse(std::string_view text, const std::string& name) {
  TokenSet set;
  int lineNo = 0;
  while (!text.empty()) {
    lineNo++;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes the rest of the text, which also ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = fields(line);
    if (f.empty() || f[0].starts_with("#")) continue;
    auto bad = [&](std::string_view why) {
      return Error::New("token file " + name + " line " + std::to_string(lineNo) + ": " +
                        std::string(why));
    };
    Entry e{};
    e.line = lineNo;
    // The length check keeps the digit loop in bounds: a digest of 32 bytes needs 64 characters,
    // so index 2 * i + 1 is at most 63.
    if (f[0].size() != 2 * e.digest.size()) return bad("not a SHA-256 in hex");
    for (size_t i = 0; i < e.digest.size(); i++) {
      int hi = hexValue(f[0][2 * i]), lo = hexValue(f[0][2 * i + 1]);
      if (hi < 0 || lo < 0) return bad("not a SHA-256 in hex");
      // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
      e.digest[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    // The views in `f` point into `text`, so each scope is copied into its own string. A digest
    // alone gives an entry without scopes.
    for (size_t i = 1; i < f.size(); i++) e.scopes.emplace_back(f[i]);
    set.entries_.push_back(std::move(e));
  }
  return set;
}

// The result points into entries_ and must not outlive them.
const TokenSet::Entry* TokenSet::Find(std::string_view token) const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  const Entry* found = nullptr;
  for (const Entry& e : entries_) {
    // No early exit: the time taken does not tell which entry matched.
    bool same = CRYPTO_memcmp(e.digest.data(), digest, sizeof digest) == 0;
    // When a digest is listed twice, the first entry in file order wins.
    found = same && found == nullptr ? &e : found;
  }
  return found;
}

}  // namespace brintel::auth
