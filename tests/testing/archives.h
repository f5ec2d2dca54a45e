// Gzip-compressed tar archives with exactly the members a test names,
// written by python3's tarfile (so unsafe names and links can be made).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/python.h"

namespace brintel::testing {

struct TarEntry {
  enum Kind { kFile, kDir, kSymlink, kHardlink, kCharDevice, kBlockDevice, kFifo };
  Kind kind = kFile;
  std::string name;
  std::string content;  // files: the bytes; links: the target
  int mode = 0755;
  int uid = 0;
};

inline TarEntry File(std::string name, std::string content = "#!/bin/sh\nexit 0\n") {
  return {TarEntry::kFile, std::move(name), std::move(content)};
}
inline TarEntry Symlink(std::string name, std::string target) {
  return {TarEntry::kSymlink, std::move(name), std::move(target)};
}
inline TarEntry Hardlink(std::string name, std::string target) {
  return {TarEntry::kHardlink, std::move(name), std::move(target)};
}
inline TarEntry Dir(std::string name, int mode = 0755) {
  return {TarEntry::kDir, std::move(name), "", mode};
}
// A member of another kind, with its mode and owner.
inline TarEntry Special(TarEntry::Kind kind, std::string name, int mode = 0644, int uid = 0) {
  return {kind, std::move(name), "", mode, uid};
}

// Writes `path` (a .tar.gz) holding `entries` in order, each with its mode
// and owner.
// The member list travels through a side file `path`.members.
inline bool MakeTarGz(const std::string& path, const std::vector<TarEntry>& entries) {
  static constexpr const char* kScript = R"PY(
import io, sys, tarfile
out, spec = sys.argv[1], sys.argv[2]
data = open(spec, "rb").read().split(b"\0")
with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as t:
    for i in range(0, len(data) - 1, 5):
        kind, name, content = data[i].decode(), data[i + 1].decode(), data[i + 2]
        info = tarfile.TarInfo(name)
        info.mode = int(data[i + 3])
        info.uid = info.gid = int(data[i + 4])
        if kind == "f":
            info.size = len(content)
            t.addfile(info, io.BytesIO(content))
            continue
        info.type = {"d": tarfile.DIRTYPE, "l": tarfile.SYMTYPE, "h": tarfile.LNKTYPE,
                     "c": tarfile.CHRTYPE, "b": tarfile.BLKTYPE, "p": tarfile.FIFOTYPE}[kind]
        info.linkname = content.decode()
        if kind in "cb":
            info.devmajor, info.devminor = 1, 3
        t.addfile(info)
)PY";
  const std::string spec = path + ".members";
  {
    std::ofstream f(spec, std::ios::binary);
    for (const TarEntry& e : entries) {
      const char kind = "fdlhcbp"[e.kind];
      f << kind << '\0' << e.name << '\0' << e.content << '\0' << e.mode << '\0' << e.uid << '\0';
    }
  }
  std::ofstream(path + ".py") << kScript;
  int rc = std::system((Python3() + " '" + path + ".py' '" + path + "' '" + spec + "'").c_str());
  std::remove(spec.c_str());
  std::remove((path + ".py").c_str());
  return rc == 0;
}

}  // namespace brintel::testing
