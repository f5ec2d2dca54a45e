// SQL split into tokens the way the engine's tokenizer marks them: where each
// token starts and whether it is a keyword. A token's text runs up to the
// start of the next one, white space and comments included.
#pragma once

#include <string_view>
#include <vector>

namespace shell {

struct SqlToken {
  size_t start;
  bool keyword;
};

// The tokens of `sql`. A quote left open ends the tokens: what follows
// belongs to the token before it.
std::vector<SqlToken> TokenizeSql(std::string_view sql);

}  // namespace shell
