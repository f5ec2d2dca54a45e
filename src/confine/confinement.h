// Confinement: what one call's program may touch, and the code that holds the
// calling process to it with Landlock, irreversibly and for everything it
// starts. Header-only, so that both ways a program starts share it: the
// launcher a spawned program passes through (brintel-confine), and the warm
// engine's worker, which links nothing of the service's.
//
// Rules bind to the inode a path names when they are added, so Apply runs in
// the process to be confined (after fork, before exec or the program's
// entry): "/proc/self" then names that process's own entry.
#pragma once

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace confine {

// A policy: trees (folders or single files) by what they grant, and whether
// TCP is open. Signals and abstract Unix sockets never reach outside the
// confined process and what it starts.
struct Policy {
  std::vector<std::string> exec;   // read and execute: what the program needs to run
  std::vector<std::string> read;   // read (and list)
  std::vector<std::string> write;  // read, write, create, remove
  bool network = false;            // TCP connect and bind allowed
};

// Landlock's names for rights newer than Debian 12's kernel headers know.
// They are stable kernel ABI.
inline constexpr uint64_t kFsTruncate = 1ULL << 14;        // ABI 3
inline constexpr uint64_t kFsIoctlDev = 1ULL << 15;        // ABI 5
inline constexpr uint64_t kNetBindTcp = 1ULL << 0;         // ABI 4
inline constexpr uint64_t kNetConnectTcp = 1ULL << 1;      // ABI 4
inline constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
inline constexpr uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
// The ABI every policy needs: signal and abstract-socket scoping.
inline constexpr int kNeededAbi = 6;

// The ruleset attribute as the kernel grows it (ABI 4: net, ABI 6: scoped).
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

// The file-system rights the kernel of `abi` knows.
inline uint64_t HandledFs(int abi) {
  uint64_t fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: bits 0..12
  if (abi >= 2) fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) fs |= kFsTruncate;
  if (abi >= 5) fs |= kFsIoctlDev;
  return fs;
}

// Rights that apply to a file (the others only to folders).
inline constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                        LANDLOCK_ACCESS_FS_READ_FILE | kFsTruncate | kFsIoctlDev;
inline constexpr uint64_t kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
inline constexpr uint64_t kExecRights = kReadRights | LANDLOCK_ACCESS_FS_EXECUTE;
inline constexpr uint64_t kWriteRights =
    kReadRights | LANDLOCK_ACCESS_FS_WRITE_FILE | kFsTruncate | kFsIoctlDev |
    LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
    LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_REFER;

// The running kernel's Landlock ABI; 0 when it has none (or it is off).
inline int Abi() {
  long v = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return v < 0 ? 0 : static_cast<int>(v);
}

// What a kernel of `abi` lacks for any policy, as a phrase; empty when
// nothing.
inline std::string Missing(int abi) {
  if (abi <= 0) return "the kernel offers no Landlock";
  if (abi < kNeededAbi) {
    return "the kernel's Landlock ABI " + std::to_string(abi) +
           " lacks signal and abstract-socket scoping (ABI 6)" +
           (abi < 4 ? std::string(" and network rules (ABI 4)") : std::string());
  }
  return "";
}

// The policy as text, one tree per line ("x PATH", "r PATH", "w PATH") and
// "n" for the network: how it crosses to the launcher and the worker. Paths
// holding a line break cannot be named (the service refuses them earlier).
inline std::string Encode(const Policy& p) {
  std::string out;
  auto put = [&out](char kind, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      out += kind;
      out += ' ';
      out += path;
      out += '\n';
    }
  };
  put('x', p.exec);
  put('r', p.read);
  put('w', p.write);
  if (p.network) out += "n\n";
  return out;
}

inline bool Decode(std::string_view text, Policy* p) {
  *p = Policy{};
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line == "n") {
      p->network = true;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') return false;
    const std::string path(line.substr(2));
    switch (line[0]) {
      case 'x':
        p->exec.push_back(path);
        break;
      case 'r':
        p->read.push_back(path);
        break;
      case 'w':
        p->write.push_back(path);
        break;
      default:
        return false;
    }
  }
  return true;
}

namespace detail {

// Adds one tree; a path that does not exist grants nothing and is no error.
inline std::string AddTree(int ruleset, const std::string& path, uint64_t rights,
                           uint64_t handled) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "";
    return path + ": " + std::strerror(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int saved = errno;
    close(fd);
    return path + ": " + std::strerror(saved);
  }
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights & handled;
  rule.parent_fd = fd;
  const long rc = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  const int saved = errno;
  close(fd);
  if (rc != 0) return path + ": landlock_add_rule: " + std::strerror(saved);
  return "";
}

}  // namespace detail

// Confines the calling thread (and so a process that is single-threaded
// here) and everything it starts from now on. Empty on success; otherwise
// what failed, and the process is unchanged.
inline std::string Apply(const Policy& p) {
  const int abi = Abi();
  if (std::string missing = Missing(abi); !missing.empty()) return missing;
  RulesetAttr attr{};
  attr.handled_access_fs = HandledFs(abi);
  attr.handled_access_net = p.network ? 0 : (kNetBindTcp | kNetConnectTcp);
  attr.scoped = kScopeAbstractUnix | kScopeSignal;
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (ruleset < 0) return std::string("landlock_create_ruleset: ") + std::strerror(errno);
  const int fd = static_cast<int>(ruleset);
  std::string failed;
  for (const auto& [paths, rights] :
       {std::pair{&p.exec, kExecRights}, std::pair{&p.read, kReadRights},
        std::pair{&p.write, kWriteRights}}) {
    for (const std::string& path : *paths) {
      if (failed.empty()) failed = detail::AddTree(fd, path, rights, attr.handled_access_fs);
    }
  }
  if (failed.empty() && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    failed = std::string("prctl(PR_SET_NO_NEW_PRIVS): ") + std::strerror(errno);
  }
  if (failed.empty() && syscall(SYS_landlock_restrict_self, fd, 0) != 0) {
    failed = std::string("landlock_restrict_self: ") + std::strerror(errno);
  }
  close(fd);
  return failed;
}

}  // namespace confine
