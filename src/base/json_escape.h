// The \u escape of the strings we write, shared by encoding a string and by
// compacting text that already holds one, so both escape alike.
#pragma once

namespace brintel::json {

// Writes the six bytes of `c`'s \u escape (lower-case hex) at `w`; `c` is at
// most U+FFFF. Returns the end of what was written.
char* WriteUnicodeEscape(char* w, char32_t c);

}  // namespace brintel::json
