// Placing a verified artifact inside the app root: a gzip-compressed tar
// archive is checked and unpacked with the system's tar, any other artifact
// is installed as one file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace brintel::provision {

// Moves src to dest (creating dest's directory with 0755), with mode 0644
// when role is "data" and 0755 otherwise; copies when the rename fails (for
// example across file systems) and then leaves src for its owner to delete.
// Errors: "stage: mkdir for %q: ...", "stage: chmod %q: ...",
// "stage: install %q: ..." (all naming dest).
Error installFile(const std::string& src, const std::string& dest, const std::string& role);

// Copies src's bytes to dest, creating dest with `mode` (less the umask) or
// truncating it (keeping its permissions). Errors name the failed operation
// and path, such as "open DEST: is a directory".
Error copyFile(const std::string& src, const std::string& dest, mode_t mode);

// assertSafeArchive, then creates dir (0755), refuses a "." member whose
// mode differs from dir's ("unsafe member %q in archive: it would change the
// app root's mode"), and runs `tar -xzf archive -C dir` with the options that
// keep owners, special permission bits and existing directories' metadata
// the service's own. Errors: those of the checks, of the mkdir, or
// "tar -xzf: CAUSE: OUTPUT". `stop` ends the tar runs early (a stop signal).
Error extractTarGz(const std::string& archive, const std::string& dir,
                   const Context& stop = Context::Background());

// Lists the archive with `tar -tzf` and refuses it when a member name is
// absolute ("unsafe absolute path %q in archive") or has a ".." element
// ("unsafe traversal path %q in archive"). A second, verbose listing that
// shows link targets as stored (`tar -tvzPf`) refuses symbolic and hard
// links whose target is absolute or has a ".." element ("unsafe link %q in
// archive": unpacked, such a link would let a later member or a later asset
// be written outside the app root), device nodes ("unsafe device node %q"),
// FIFOs ("unsafe fifo %q") and setuid/setgid files ("unsafe setuid/setgid
// file %q"). Listing failures read "tar -tzf (list): ..." and
// "tar -tvzPf (list): ...".
Error assertSafeArchive(const std::string& archive, const Context& stop = Context::Background());

// The checks of assertSafeArchive on listing text already read: member
// names, one a line (`tar -tzf`), and verbose lines (`tar -tvzPf`, C locale)
// for links and special members. Lines split at line feeds, a carriage return
// before one dropped; a name line longer than 1,048,575 bytes is refused.
Error checkMemberListing(std::string_view names);
Error checkVerboseListing(std::string_view verbose);

}  // namespace brintel::provision
