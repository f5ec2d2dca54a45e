#include "app/confinement.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "process/process.h"
#include "run/program_folders.h"

namespace brintel::app {
namespace {

// What any program needs to run: the system's programs and libraries, the
// loader's cache, time-zone and locale data (under /usr).
const char* const kSystemExec[] = {
    "/usr",           "/lib",          "/lib64",           "/lib32",          "/libx32",
    "/bin",           "/sbin",         "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d",
    "/etc/localtime", "/etc/timezone", "/etc/locale.alias"};
// What the engine reads as it opens to size its memory and threads (it
// aborts without its cgroup), and the random and null devices. /proc/self
// is the confined process's own entry, its threads' included.
const char* const kSystemRead[] = {"/proc/self",
                                   "/proc/meminfo",
                                   "/proc/cpuinfo",
                                   "/proc/stat",
                                   "/proc/sys/vm/overcommit_memory",
                                   "/sys/fs/cgroup",
                                   "/sys/devices/system/cpu",
                                   "/dev/urandom",
                                   "/dev/random",
                                   "/dev/zero"};
const char* const kSystemWrite[] = {"/dev/null"};
// With the network allowed: name lookup and the CA certificates.
const char* const kNetworkRead[] = {"/etc/ssl",       "/etc/ca-certificates", "/etc/resolv.conf",
                                    "/etc/hosts",     "/etc/nsswitch.conf",   "/etc/gai.conf",
                                    "/etc/host.conf", "/etc/services"};

std::string ownFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  return text::Dir(std::string(self, static_cast<size_t>(n)));
}

// Whether `path` is `tree` or lies under it.
bool within(const std::string& path, const std::string& tree) {
  return path == tree || path.starts_with(tree == "/" ? tree : tree + "/");
}

// The trees that grant something: each named by its real path (a rule binds
// to the inode anyway), once, and only where no tree granting as much
// already holds it. Every call adds them all again, so fewer is cheaper.
void prune(confine::Policy& p) {
  std::vector<std::string> kept_exec, kept_read;
  auto real = [](const std::string& path) -> std::string {
    // The confined process's own entry: resolved only where it is added.
    if (within(path, "/proc/self")) return path;
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
  };
  auto coveredBy = [](const std::string& path, const std::vector<std::string>& trees) {
    return std::any_of(trees.begin(), trees.end(),
                       [&path](const std::string& t) { return within(path, t); });
  };
  auto keep = [&](std::vector<std::string>& list, std::vector<std::string>& kept,
                  const std::vector<std::string>& wider) {
    std::vector<std::string> out;
    for (const std::string& path : list) {
      const std::string r = real(path);
      if (r.empty() || coveredBy(r, kept) || coveredBy(r, wider)) continue;
      kept.push_back(r);
      out.push_back(r);
    }
    list = std::move(out);
  };
  keep(p.exec, kept_exec, {});
  keep(p.read, kept_read, kept_exec);
}

std::string joined(const std::vector<std::string>& trees) {
  if (trees.empty()) return "none";
  std::string out;
  for (const std::string& t : trees) out += (out.empty() ? "" : ":") + t;
  return out;
}

}  // namespace

Result<std::shared_ptr<const run::Confinement>> BuildConfinement(const ConfineRequest& request,
                                                                 const std::string& program,
                                                                 const std::string& appDir) {
  const std::string refuse = "cannot confine calls: ";
  const std::string instead = "; " + request.unconfined_hint + " runs them unconfined";
  if (std::string missing = confine::Missing(confine::Abi()); !missing.empty()) {
    return Error::New(refuse + missing + instead);
  }
  auto c = std::make_shared<run::Confinement>();
  // The launcher is installed beside this program, in the build tree, the app
  // folder and the package alike.
  c->launcher = text::Join({ownFolder(), "brintel-confine"});
  if (access(c->launcher.c_str(), X_OK) != 0) {
    return Error::New(refuse + "no launcher " + text::Quote(c->launcher) + instead);
  }
  const char* tmp = std::getenv("TMPDIR");
  c->temp_parent = tmp && tmp[0] == '/' ? text::CleanPath(tmp) : "/tmp";
  c->read_trees = request.read;
  c->write_trees = request.write;
  c->allow_hint = request.allow_hint;

  confine::Policy& p = c->policy;
  p.exec.assign(std::begin(kSystemExec), std::end(kSystemExec));
  if (Result<std::string> path = process::LookPath(program); path) {
    for (std::string& dir : run::ProgramFolders(*path)) p.exec.push_back(std::move(dir));
  }
  if (!appDir.empty() && appDir[0] == '/') p.exec.push_back(text::CleanPath(appDir));
  p.read.assign(std::begin(kSystemRead), std::end(kSystemRead));
  if (request.network)
    p.read.insert(p.read.end(), std::begin(kNetworkRead), std::end(kNetworkRead));
  p.read.insert(p.read.end(), request.read.begin(), request.read.end());
  p.write.assign(std::begin(kSystemWrite), std::end(kSystemWrite));
  p.write.insert(p.write.end(), request.write.begin(), request.write.end());
  p.network = request.network;
  prune(p);
  return std::shared_ptr<const run::Confinement>(std::move(c));
}

std::string ConfinementLine(const run::Confinement& c, const ConfineRequest& request) {
  std::string line = "calls confined by Landlock ABI " + std::to_string(confine::Abi()) +
                     " (files, " + std::string(request.network ? "" : "TCP, ") +
                     "signals, abstract Unix sockets): read " +
                     (!request.roots         ? joined(c.read_trees)
                      : c.read_trees.empty() ? std::string("the client's roots")
                                             : joined(c.read_trees) + " and the client's roots") +
                     "; write " + joined(c.write_trees) + "; " +
                     (request.network ? "network allowed" : "no network");
  return line;
}

}  // namespace brintel::app
