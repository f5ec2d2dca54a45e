// The unpadded URL-safe base64 of JOSE (RFC 7515, appendix C). Written here
// because OpenSSL decodes only the padded standard alphabet, and JOSE asks a
// parser to refuse what that would accept (padding, "+", "/", spare bits).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brintel::auth {

std::string EncodeBase64Url(std::string_view bytes);

// Fails on any character outside the URL-safe alphabet (padding included),
// an impossible length, or set bits past the last byte.
Result<std::string> DecodeBase64Url(std::string_view text);

}  // namespace brintel::auth
