// Standard input as data for SQL: when commands come from the command line,
// `read_csv('/dev/stdin')` reads what was piped in. The engine opens a file
// named in a statement once to plan it and again to run it, and a pipe is
// empty the second time; so such a standard input is first copied into an
// unnamed temporary file put in its place, which every opening reads whole.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Whether `sql` names standard input as a file.
bool NamesStandardInput(std::string_view sql);

// Replaces a pipe or socket on descriptor 0 with a temporary file holding all
// it delivers (no-op for anything else). False with the reason on failure.
bool SpoolStandardInput(std::string* error);

}  // namespace shell
