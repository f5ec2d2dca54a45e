#include "provision/stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <set>

#include "base/read_file.h"
#include "base/text.h"
#include "process/cap_buffer.h"
#include "process/process.h"
#include "provision/archive.h"
#include "provision/download.h"
#include "provision/file_ops.h"
#include "provision/install_spec.h"
#include "provision/tool_run.h"

namespace brintel::provision {
namespace {

// The staging folder of the app root: markers, and temporary downloads.
constexpr std::string_view kStagingDir = ".staged";
// Temporary download names (markers are plain digests).
constexpr std::string_view kTempPrefix = "vantle-asset-";
// How often a start-up waiting for another one's lock on the app root looks.
constexpr int kLockRetryMs = 50;

// The platform this service is built for, as install.json names platforms.
constexpr std::string_view kOS = "linux";
constexpr std::string_view kArch = "amd64";

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// install.json is trusted to name artifacts, not to write anywhere: the
// asset's file must lie inside the app root (an absolute exec_path is joined
// under it, as path joining does), and the digest becomes a file name under
// .staged, so it may hold nothing but hex digits. Anything else, an uppercase
// or short digest included, is left to the download's digest check.
Error checkAsset(const installAsset& a) {
  const size_t first = a.ExecPath.find_first_not_of('/');
  const std::string inside =
      text::CleanPath(first == std::string::npos ? "" : std::string_view(a.ExecPath).substr(first));
  if (inside == ".." || inside.starts_with("../")) {
    return Error::New("stage: exec_path " + text::Quote(a.ExecPath) +
                      " must be a path inside the app root");
  }
  if (!isHex(a.SHA256)) {
    return Error::New("stage: sha256 " + text::Quote(a.SHA256) + " for " + text::Quote(a.ExecPath) +
                      " is not hexadecimal");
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
Error runInstallStep(const Context& stop, const std::string& execPath,
                     const std::vector<std::string>& args) {
  std::vector<std::string> argv = {execPath};
  argv.insert(argv.end(), args.begin(), args.end());
  process::capBuffer output(process::maxOutputBytes);
  if (Error cause = runTool(stop, argv, process::FullEnvironment(), output, nullptr)) {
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

bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes sure the asset's file is in place and returns its path. The download
// goes to the staging folder, where a later start-up finds it if this one is
// killed.
Result<std::string> stageOne(const Context& stop, const std::string& appDir,
                             const installAsset& a) {
  const std::string execAbs = text::Join({appDir, a.ExecPath});
  const std::string staging = text::Join({appDir, kStagingDir});
  const std::string marker = text::Join({staging, a.SHA256});
  // An empty digest would name the staging folder itself, never a marker.
  if (isRegularFile(marker) && !statPath(execAbs)) return execAbs;

  if (Error err = mkdirAll(staging, 0755)) return Error::Wrap("stage: temp file: ", err);
  fetchLimits limits;
  limits.tempDir = staging;
  limits.stop = stop;
  Result<std::string> tmp = download(a.URL, a.SHA256, limits);
  if (!tmp) return tmp.error();
  removeOnExit cleanup{*tmp};
  if (a.Unpack == "tar.gz") {
    if (Error err = extractTarGz(*tmp, appDir, stop)) {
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
  if (!mkdirAll(staging, 0755)) {
    (void)writeEmptyFile(marker, 0644);
  }
  return execAbs;
}

// Holds an exclusive lock on the app root, so that two instances sharing it
// stage one after the other; the second then finds the assets in place.
class appRootLock {
 public:
  ~appRootLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }

  Error Acquire(const Context& stop, const std::string& appDir) {
    const std::string dir = appDir.empty() ? "." : appDir;
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      return Error::Wrap("stage: lock app root: ", Error::FromErrno(errno, "open " + dir));
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        return Error::Wrap("stage: lock app root: ", Error::FromErrno(errno, "flock " + dir));
      }
      pollfd p{stop.fd(), POLLIN, 0};
      poll(&p, 1, kLockRetryMs);
      if (Error err = stop.Err()) return Error::Wrap("stage: lock app root: ", err);
    }
    return Error();
  }

 private:
  int fd_ = -1;
};

// Temporary downloads of an earlier start-up that was killed before it could
// remove them. Only called with the app root locked, so none is in use.
void removeLeftoverDownloads(const std::string& appDir) {
  const std::string staging = text::Join({appDir, kStagingDir});
  DIR* d = opendir(staging.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::string_view(e->d_name).starts_with(kTempPrefix)) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
  }
  closedir(d);
}

}  // namespace

Result<std::string> StageAssets(const std::string& appDir, const Context& stop) {
  Result<std::string> data = ReadFile(text::Join({appDir, "install.json"}));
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

  appRootLock lock;
  if (Error err = lock.Acquire(stop, appDir)) return err;
  removeLeftoverDownloads(appDir);

  // A stop signal ends the step under way (its child killed, its download
  // removed); the message says so.
  auto failed = [&stop](Error err) {
    return stop.Done() ? Error::Wrap("stage: interrupted: ", err) : err;
  };
  std::string command;
  for (const installAsset& a : selected) {
    if (Error err = checkAsset(a)) return err;
    Result<std::string> path = stageOne(stop, appDir, a);
    if (!path) return failed(path.error());
    if (text::Base(a.ExecPath) == spec->Command || a.ExecPath == spec->Command) command = *path;
    if (!a.Args.empty()) {
      if (Error err = runInstallStep(stop, *path, a.Args)) {
        return failed(
            Error::Wrap("stage: install step for " + text::Quote(a.ExecPath) + " failed: ", err));
      }
    }
  }
  return command;
}

}  // namespace brintel::provision
