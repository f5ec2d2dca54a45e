#include "app/listen_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace brintel::app {
namespace {

// The name of the socket inside the private directory.
constexpr char kInside[] = "s";

// The folder of `path`, where the private directory goes so that the rename
// stays on one file system.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An address for the socket inside the private directory: its own path when
// that fits, else the same place reached through the directory's descriptor.
bool insideAddress(const std::string& dir, int dirfd, sockaddr_un* addr) {
  std::string name = dir + "/" + kInside;
  if (name.size() >= sizeof addr->sun_path) {
    name = "/proc/self/fd/" + std::to_string(dirfd) + "/" + kInside;
  }
  if (name.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, name.c_str(), name.size() + 1);
  return true;
}

// Binds and listens on `sock` inside the private directory, then moves the
// socket file to `path`.
Error listenInside(int sock, const std::string& dir, int dirfd, const std::string& path,
                   ListeningSocket* made) {
  // Owner-only whatever mkdtemp made of the umask: the socket file is never
  // reachable by anyone else, not even before its own mode is set.
  if (fchmod(dirfd, 0700) != 0) return Error::FromErrno(errno, "chmod");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!insideAddress(dir, dirfd, &addr)) return Error::FromErrno(ENAMETOOLONG, "bind");
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Error::FromErrno(errno, "bind");
  }
  Error failed;
  struct stat st;
  if (fchmodat(dirfd, kInside, 0600, 0) != 0) {
    failed = Error::FromErrno(errno, "chmod");
  } else if (listen(sock, INT_MAX) != 0) {  // the kernel caps it at somaxconn
    failed = Error::FromErrno(errno, "listen");
  } else if (fstatat(dirfd, kInside, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    failed = Error::FromErrno(errno, "stat");
  } else if (renameat(dirfd, kInside, AT_FDCWD, path.c_str()) != 0) {
    failed = Error::FromErrno(errno, "rename");
  }
  if (failed) {
    unlinkat(dirfd, kInside, 0);
    return failed;
  }
  *made = ListeningSocket{sock, st.st_dev, st.st_ino};
  return Error();
}

}  // namespace

Result<ListeningSocket> ListenUnix(const std::string& path) {
  // The path itself must fit an address: clients connect by it.
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
    return Error::FromErrno(EINVAL, "bind");
  }
  std::string dir = parentOf(path) + "/.brintel-XXXXXX";
  if (!mkdtemp(dir.data())) return Error::FromErrno(errno, "mkdir");
  ListeningSocket made;
  Error failed;
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (dirfd < 0) {
    failed = Error::FromErrno(errno, "open");
  } else if (sock < 0) {
    failed = Error::FromErrno(errno, "socket");
  } else {
    failed = listenInside(sock, dir, dirfd, path, &made);
  }
  if (dirfd >= 0) close(dirfd);
  rmdir(dir.c_str());
  if (!failed) return made;
  if (sock >= 0) close(sock);
  return failed;
}

void RemoveOwnSocket(const std::string& path, const ListeningSocket& s) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == s.dev &&
      st.st_ino == s.ino) {
    unlink(path.c_str());
  }
}

}  // namespace brintel::app
