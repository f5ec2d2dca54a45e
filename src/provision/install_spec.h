// install.json: the artifacts (assets) an app folder asks to have staged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::provision {

struct installAsset {
  std::string Role;               // "data": installed with mode 0644, else 0755
  std::string OS;                 // platform filter, such as "linux"
  std::string Arch;               // platform filter, such as "amd64"
  std::string URL;                // where the artifact is fetched
  std::string SHA256;             // pinned digest; also names the staged marker
  std::string Unpack;             // "tar.gz" unpacks into the app root; else one file
  std::string ExecPath;           // the asset's file, relative to the app root
  int64_t Order = 0;              // staging order, ascending
  std::vector<std::string> Args;  // the install step's arguments, if any
};

struct installSpec {
  int64_t Schema = 0;   // read, not interpreted
  std::string App;      // read, not interpreted
  std::string Version;  // read, not interpreted
  std::string Command;  // name or path of the asset that provides the command
  std::vector<installAsset> Assets;
};

// Decodes install.json. Member names match exactly, else ignoring case;
// other members are ignored; null leaves a field as it is; a member of the
// wrong JSON type fails the whole text. The text null gives an empty spec.
Result<installSpec> parseInstallSpec(std::string_view text);

}  // namespace brintel::provision
