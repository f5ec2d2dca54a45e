#include "provision/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "base/text.h"
#include "process/process.h"
#include "provision/file_ops.h"
#include "provision/tool_run.h"

namespace brintel::provision {
namespace {

// A listing larger than this is refused rather than checked in part.
constexpr size_t kMaxListingBytes = size_t{256} * 1024 * 1024;
// The longest member-listing line (line feed excluded, a carriage return
// included). Verbose lines carry more than a name and have no limit of their
// own beyond the listing's.
constexpr size_t kMaxLineBytes = 1'048'575;
// Bytes of tar's diagnostics kept; they are never shown.
constexpr size_t kMaxListingErrBytes = 64 * 1024;

// Calls fn for each line of text (split at line feeds, one carriage return
// before the line feed dropped, a last line without a line feed included);
// stops at the first error.
Error forEachLine(std::string_view text, size_t maxLine,
                  const std::function<Error(std::string_view)>& fn) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.size() > maxLine) {
      return Error::New("archive listing: line longer than " + std::to_string(maxLine) + " bytes");
    }
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (Error err = fn(line)) return err;
  }
  return Error();
}

bool hasDotDotElement(std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

Error checkMemberName(std::string_view line) {
  std::string_view name = text::TrimSpace(line);
  if (name.empty()) return Error();
  if (name.starts_with('/')) {
    return Error::New("unsafe absolute path " + text::Quote(name) + " in archive");
  }
  if (hasDotDotElement(name)) {
    return Error::New("unsafe traversal path " + text::Quote(name) + " in archive");
  }
  return Error();
}

// A verbose listing line (C locale) reads MODE OWNER SIZE DATE TIME NAME,
// where SIZE is MAJOR,MINOR for device nodes and NAME of a link goes on with
// " -> TARGET" (symbolic) or " link to TARGET" (hard).
struct verboseLine {
  std::string_view mode;  // such as "-rwsr-xr-x"; mode[0] is the member's type
  std::string_view name;  // the rest of the line, link part included
};

bool parseVerbose(std::string_view line, verboseLine& out) {
  std::string_view rest = line;
  auto token = [&rest]() {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string_view();
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find(' '), rest.size());
    std::string_view t = rest.substr(0, end);
    rest.remove_prefix(end);
    return t;
  };
  out.mode = token();
  for (int i = 0; i < 4; ++i) {
    if (token().empty()) return false;
  }
  if (out.mode.size() < 10 || rest.empty()) return false;
  out.name = rest.substr(1);  // one space separates the time from the name
  return true;
}

// Names may hold the link separators too, so every text after one is taken
// as a possible target: the real one is among them, and refusing a harmless
// name is the safe mistake.
Error checkLinkTargets(std::string_view entry, char type) {
  std::string_view sep = type == 'l' ? " -> " : type == 'h' ? " link to " : "";
  if (sep.empty()) return Error();
  for (size_t at = entry.find(sep); at != std::string_view::npos; at = entry.find(sep, at + 1)) {
    std::string_view target = entry.substr(at + sep.size());
    if (target.starts_with('/') || hasDotDotElement(target)) {
      return Error::New("unsafe link " + text::Quote(entry) + " in archive");
    }
  }
  return Error();
}

// Links leaving the tree, and members that unpacked as root would create
// device nodes, FIFOs or setuid/setgid files.
Error checkVerboseLine(std::string_view line) {
  std::string_view entry = text::TrimSpace(line);
  if (entry.empty()) return Error();
  const char type = entry[0];
  if (Error err = checkLinkTargets(entry, type)) return err;
  verboseLine v;
  if (type == 'c' || type == 'b' || type == 'p') {
    return Error::New(std::string(type == 'p' ? "unsafe fifo " : "unsafe device node ") +
                      text::Quote(parseVerbose(entry, v) ? v.name : entry) + " in archive");
  }
  if (type != 'd' && parseVerbose(entry, v) &&
      (v.mode[3] == 's' || v.mode[3] == 'S' || v.mode[6] == 's' || v.mode[6] == 'S')) {
    return Error::New("unsafe setuid/setgid file " + text::Quote(v.name) + " in archive");
  }
  return Error();
}

// The permission bits a mode text such as "drwxr-sr-t" stands for.
mode_t modeBits(std::string_view m) {
  mode_t bits = 0;
  static constexpr mode_t kRwx[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
  for (int i = 0; i < 9; ++i) {
    const char c = m[1 + i];
    if (c != '-' && c != 'S' && c != 'T') bits |= kRwx[i];
  }
  if (m[3] == 's' || m[3] == 'S') bits |= S_ISUID;
  if (m[6] == 's' || m[6] == 'S') bits |= S_ISGID;
  if (m[9] == 't' || m[9] == 'T') bits |= S_ISVTX;
  return bits;
}

// A "." member names the target directory itself; unpacked, it would give
// the app root the archive's mode.
Error checkRootMember(std::string_view verbose, mode_t rootMode) {
  return forEachLine(verbose, kMaxListingBytes, [rootMode](std::string_view line) {
    verboseLine v;
    std::string_view entry = text::TrimSpace(line);
    if (entry.empty() || entry[0] != 'd' || !parseVerbose(entry, v)) return Error();
    if (text::CleanPath(text::TrimSpace(v.name)) != "." || modeBits(v.mode) == (rootMode & 07777)) {
      return Error();
    }
    return Error::New("unsafe member " + text::Quote(v.name) +
                      " in archive: it would change the app root's mode");
  });
}

// Runs one listing; the output must be complete to be checked.
Error listArchive(const Context& stop, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& what,
                  process::capBuffer& out) {
  process::capBuffer diagnostics(kMaxListingErrBytes);
  if (Error cause = runTool(stop, argv, env, out, &diagnostics)) {
    return Error::Wrap(what + ": ", cause);
  }
  if (out.truncated()) {
    return Error::New(what + ": listing longer than " + std::to_string(kMaxListingBytes) +
                      " bytes");
  }
  return Error();
}

// The verbose listing's wording ("link to") is tar's English one.
std::vector<std::string> cLocaleEnvironment() {
  std::vector<std::string> env;
  for (std::string& kv : process::FullEnvironment()) {
    if (!kv.starts_with("LC_ALL=")) env.push_back(std::move(kv));
  }
  env.push_back("LC_ALL=C");
  return env;
}

Error copyBytes(int in, const std::string& src, int out, const std::string& dest) {
  char buf[128 * 1024];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::FromErrno(errno, "read " + src);
    if (n == 0) return Error();
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Error::FromErrno(errno, "write " + dest);
      done += w;
    }
  }
}

}  // namespace

Error installFile(const std::string& src, const std::string& dest, const std::string& role) {
  if (Error err = mkdirAll(text::Dir(dest), 0755)) {
    return Error::Wrap("stage: mkdir for " + text::Quote(dest) + ": ", err);
  }
  const mode_t mode = role == "data" ? 0644 : 0755;
  if (chmod(src.c_str(), mode) != 0) {
    return Error::Wrap("stage: chmod " + text::Quote(dest) + ": ",
                       Error::FromErrno(errno, "chmod " + src));
  }
  if (rename(src.c_str(), dest.c_str()) == 0) return Error();
  if (Error err = copyFile(src, dest, mode)) {
    return Error::Wrap("stage: install " + text::Quote(dest) + ": ", err);
  }
  return Error();
}

Error copyFile(const std::string& src, const std::string& dest, mode_t mode) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error::FromErrno(errno, "open " + src);
  int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    Error err = Error::FromErrno(errno, "open " + dest);
    close(in);
    return err;
  }
  Error err = copyBytes(in, src, out, dest);
  close(in);
  if (err) {
    close(out);
    return err;
  }
  if (close(out) != 0) return Error::FromErrno(errno, "close " + dest);
  return Error();
}

Error checkMemberListing(std::string_view names) {
  return forEachLine(names, kMaxLineBytes, checkMemberName);
}

Error checkVerboseListing(std::string_view verbose) {
  return forEachLine(verbose, kMaxListingBytes, checkVerboseLine);
}

namespace {

// Both listings and their checks; returns the verbose listing for checks
// that need the target directory.
Error checkArchive(const Context& stop, const std::string& archive, process::capBuffer& verbose) {
  process::capBuffer names(kMaxListingBytes);
  if (Error err = listArchive(stop, {"tar", "-tzf", archive}, process::FullEnvironment(),
                              "tar -tzf (list)", names)) {
    return err;
  }
  if (Error err = checkMemberListing(names.String())) return err;
  // --absolute-names: GNU tar would otherwise list hard link targets with
  // their leading "/" and "../" removed, hiding what the check looks for.
  if (Error err = listArchive(stop, {"tar", "-tvzPf", archive}, cLocaleEnvironment(),
                              "tar -tvzPf (list)", verbose)) {
    return err;
  }
  return checkVerboseListing(verbose.String());
}

}  // namespace

Error assertSafeArchive(const std::string& archive, const Context& stop) {
  process::capBuffer verbose(kMaxListingBytes);
  return checkArchive(stop, archive, verbose);
}

Error extractTarGz(const std::string& archive, const std::string& dir, const Context& stop) {
  process::capBuffer verbose(kMaxListingBytes);
  if (Error err = checkArchive(stop, archive, verbose)) return err;
  if (Error err = mkdirAll(dir, 0755)) return err;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + dir);
  if (Error err = checkRootMember(verbose.String(), st.st_mode)) return err;
  // Owners, special bits and the metadata of directories already there stay
  // the service's own, also when it runs as root.
  process::capBuffer output(process::maxOutputBytes);
  if (Error cause = runTool(stop,
                            {"tar", "-xzf", archive, "-C", dir, "--no-same-owner",
                             "--no-same-permissions", "--no-overwrite-dir"},
                            process::FullEnvironment(), output, nullptr)) {
    return Error::Wrap("tar -xzf: ", cause, ": " + std::string(text::TrimSpace(output.String())));
  }
  return Error();
}

}  // namespace brintel::provision
