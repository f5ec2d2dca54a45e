/*
 * Collects the absolute folders a program and its libraries load from. ProgramFolders adds the
 * folder of the path as given, then that of the resolved file, then the entries of the run path
 * that runPath reads from it; add drops duplicates and keeps this order. A path that cannot be
 * resolved ends the list after the first step.
 */
#include "run/program_folders.h"

#include <elf.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/text.h"

namespace brintel::run {
namespace {

// The run path of a 64-bit ELF file, from its dynamic section and the
// string table that section links to; empty when it names none. No library
// reads an ELF dynamic section without also loading or relocating the file.
std::string runPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return "";
  // The entry size must match, since the headers are read straight into an array of Elf64_Shdr,
  // and the count is bounded before memory is taken for them.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096) {
    return "";
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return "";
  }
  for (const Elf64_Shdr& sh : sections) {
    // sh_link comes from the file and is used as an index next, so it is checked against the
    // section count first.
    if (sh.sh_type != SHT_DYNAMIC || sh.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    // These sizes also come from the file; the caps of 1 MiB and 16 MiB bound the two buffers.
    if (sh.sh_size > (1u << 20) || strtab.sh_size > (16u << 20)) return "";
    std::vector<Elf64_Dyn> dyn(sh.sh_size / sizeof(Elf64_Dyn));
    std::string strings(strtab.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(sh.sh_offset));
    if (!in.read(reinterpret_cast<char*>(dyn.data()),
                 static_cast<std::streamsize>(dyn.size() * sizeof(Elf64_Dyn)))) {
      return "";
    }
    in.seekg(static_cast<std::streamoff>(strtab.sh_offset));
    if (!in.read(strings.data(), static_cast<std::streamsize>(strings.size()))) return "";
    std::string found;
    for (const Elf64_Dyn& d : dyn) {
      if (d.d_tag == DT_NULL) break;
      // DT_RUNPATH wins over DT_RPATH, as in the loader.
      if ((d.d_tag == DT_RUNPATH || (d.d_tag == DT_RPATH && found.empty())) &&
          d.d_un.d_val < strings.size()) {
        // The offset lies inside the table, and the string's own terminator ends the copy even if
        // the table's last name has none.
        found = strings.c_str() + d.d_un.d_val;
      }
    }
    return found;
  }
  return "";
}

// Relative entries are dropped, and the path is cleaned before the search so that two spellings of
// one folder count once.
void add(std::vector<std::string>& out, const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return;
  const std::string clean = text::CleanPath(dir);
  if (std::find(out.begin(), out.end(), clean) == out.end()) out.push_back(clean);
}

}  // namespace

std::vector<std::string> ProgramFolders(const std::string& path) {
  std::vector<std::string> out;
  add(out, text::Dir(path));
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return out;
  // $ORIGIN stands for the folder of the resolved file, so a program started through a link still
  // finds the libraries placed relative to it.
  const std::string origin = text::Dir(real);
  add(out, origin);
  const std::string rp = runPath(real);
  // For "$ORIGIN/../lib:/opt/x" the first colon is at 14 and the next entry starts at 15. The last
  // entry ends at rp.size(), which puts start past the end; an empty run path gives one empty
  // entry, which add ignores.
  for (size_t start = 0; start <= rp.size();) {
    size_t colon = rp.find(':', start);
    if (colon == std::string::npos) colon = rp.size();
    std::string dir = rp.substr(start, colon - start);
    for (const char* name : {"$ORIGIN", "${ORIGIN}"}) {
      for (size_t at; (at = dir.find(name)) != std::string::npos;) {
        dir.replace(at, std::strlen(name), origin);
      }
    }
    add(out, dir);
    start = colon + 1;
  }
  return out;
}

}  // namespace brintel::run
