#include "backend/stage.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "backend/archive.h"
#include "backend/cap_buffer.h"
#include "backend/download.h"
#include "backend/file_ops.h"
#include "backend/install_spec.h"
#include "backend/process.h"
#include "backend/tool_run.h"
#include "base/text.h"

namespace brintel::backend {
namespace {

// The platform this service is built for, as install.json names platforms.
constexpr std::string_view kOS = "linux";
constexpr std::string_view kArch = "amd64";

bool isLowerHex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// install.json is trusted to name artifacts, not to write anywhere: the
// asset's file must lie inside the app root, and its digest becomes a file
// name under .staged, so it must be a plain digest.
Error checkAsset(const installAsset& a) {
  std::string clean = text::CleanPath(a.ExecPath);
  if (a.ExecPath.empty() || a.ExecPath[0] == '/' || clean == "." || clean == ".." ||
      clean.starts_with("../")) {
    return Error::New("stage: exec_path " + text::Quote(a.ExecPath) +
                      " must be a relative path inside the app root");
  }
  if (!isLowerHex64(a.SHA256)) {
    return Error::New("stage: sha256 " + text::Quote(a.SHA256) + " for " + text::Quote(a.ExecPath) +
                      " is not 64 lowercase hexadecimal characters");
  }
  return Error();
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

std::string availablePlatforms(const std::vector<installAsset>& assets) {
  std::set<std::string> platforms;
  for (const installAsset& a : assets) platforms.insert(a.OS + "/" + a.Arch);
  if (platforms.empty()) return "none";
  std::string out;
  for (const std::string& p : platforms) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Runs a staged asset's install step with the service's full environment;
// its output only matters when it fails.
Error runInstallStep(const std::string& execPath, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {execPath};
  argv.insert(argv.end(), args.begin(), args.end());
  capBuffer output(maxOutputBytes);
  if (Error cause = runTool(argv, FullEnvironment(), output, nullptr)) {
    return Error::Wrap(execPath + " " + joinArgs(args) + ": ", cause,
                       ": " + std::string(text::TrimSpace(output.String())));
  }
  return Error();
}

// Removes a downloaded file when staging of its asset ends.
struct removeOnExit {
  std::string path;
  ~removeOnExit() { unlink(path.c_str()); }  // gone after a rename: nothing to do
};

// Makes sure the asset's file is in place and returns its path.
Result<std::string> stageOne(const std::string& appDir, const installAsset& a) {
  const std::string execAbs = text::Join({appDir, a.ExecPath});
  const std::string marker = text::Join({appDir, ".staged", a.SHA256});
  if (!statPath(marker) && !statPath(execAbs)) return execAbs;

  Result<std::string> tmp = download(a.URL, a.SHA256);
  if (!tmp) return tmp.error();
  removeOnExit cleanup{*tmp};
  if (a.Unpack == "tar.gz") {
    if (Error err = extractTarGz(*tmp, appDir)) {
      return Error::Wrap("stage: extract " + text::Quote(a.ExecPath) + ": ", err);
    }
  } else if (Error err = installFile(*tmp, execAbs, a.Role)) {
    return err;
  }
  if (Error err = statPath(execAbs)) {
    return Error::Wrap(
        "stage: exec_path " + text::Quote(a.ExecPath) + " missing after staging " + a.URL + ": ",
        err);
  }
  // Without a marker the asset is simply fetched again next time.
  if (!mkdirAll(text::Join({appDir, ".staged"}), 0755)) {
    (void)writeEmptyFile(marker, 0644);
  }
  return execAbs;
}

}  // namespace

Result<std::string> StageAssets(const std::string& appDir) {
  Result<std::string> data = readFile(text::Join({appDir, "install.json"}));
  if (!data) {
    if (IsNotExist(data.error())) return std::string();
    return Error::Wrap("stage: read install.json: ", data.error());
  }
  Result<installSpec> spec = parseInstallSpec(*data);
  if (!spec) return Error::Wrap("stage: parse install.json: ", spec.error());

  std::vector<installAsset> selected;
  for (const installAsset& a : spec->Assets) {
    if (a.OS == kOS && a.Arch == kArch) selected.push_back(a);
  }
  if (selected.empty()) {
    return Error::New("stage: no asset for " + std::string(kOS) + "/" + std::string(kArch) +
                      "; available: " + availablePlatforms(spec->Assets));
  }
  std::stable_sort(selected.begin(), selected.end(),
                   [](const installAsset& x, const installAsset& y) { return x.Order < y.Order; });
  for (const installAsset& a : selected) {
    if (Error err = checkAsset(a)) return err;
  }

  std::string command;
  for (const installAsset& a : selected) {
    Result<std::string> path = stageOne(appDir, a);
    if (!path) return path.error();
    if (text::Base(a.ExecPath) == spec->Command || a.ExecPath == spec->Command) command = *path;
    if (!a.Args.empty()) {
      if (Error err = runInstallStep(*path, a.Args)) {
        return Error::Wrap("stage: install step for " + text::Quote(a.ExecPath) + " failed: ", err);
      }
    }
  }
  return command;
}

}  // namespace brintel::backend
