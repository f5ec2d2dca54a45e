/*
 * Makes directories, tests paths and creates empty files with direct POSIX calls, turning a
 * failing errno into an Error that names the operation and path. The functions keep no state
 * between calls. mkdirAll calls itself on the parent before making the last element.
 */
#include "provision/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brintel::provision {

Error mkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return Error::FromErrno(ENOTDIR, "mkdir " + path);
  }
  // Parents first: strip trailing slashes, then the last element.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') end--;
  // For "/a/b//", end is 4 and slash is 2, so "/a" is made first; a slash at 0 means the parent is
  // the root.
  size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (Error err = mkdirAll(path.substr(0, slash), mode)) return err;
  }
  if (mkdir(path.c_str(), mode) != 0) {
    // lstat may overwrite errno, and the error has to report mkdir's.
    int saved = errno;
    // Someone else may have made it meanwhile, or it is "/" or ".".
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return Error::FromErrno(saved, "mkdir " + path);
  }
  return Error();
}

Error statPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + path);
  return Error();
}

Error writeEmptyFile(const std::string& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  if (close(fd) != 0) return Error::FromErrno(errno, "close " + path);
  return Error();
}

}  // namespace brintel::provision
