// JSON text as the engine's JSON functions write it again once parsed.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// `json` parsed and written back compactly, as a JSON value inside a nested
// value comes out of the engine's JSON cast: no white space, numbers in the
// engine's JSON spelling (`1.50` is `1.5`, `1e2` is `100.0`, `-0` is `0`;
// integers beyond 64 bits and reals beyond a double keep their digits),
// strings with their escapes decoded and written again. Text that is no
// JSON is appended as it is.
void AppendCompactJson(std::string& out, std::string_view json);

}  // namespace shell
