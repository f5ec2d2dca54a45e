// The folders a program is loaded from, beyond the system's: its own folder
// (as named and once symbolic links are resolved) and the run path its ELF
// file names (DT_RUNPATH or DT_RPATH, $ORIGIN expanded), where the loader
// finds its libraries. A confined program must be able to read and execute
// them; a script or a file that is not ELF has its folders only.
#pragma once

#include <string>
#include <vector>

namespace brintel::run {

std::vector<std::string> ProgramFolders(const std::string& path);

}  // namespace brintel::run
