// Runner: runs one child per request with a reduced environment under the
// request's context, and shapes its outcome into the answer's payload.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "confinement.h"
#include "process/process.h"
#include "run/admission.h"
#include "run/args.h"

namespace brintel::run {

// Environment variables always offered to the child, in this order.
inline constexpr std::array<std::string_view, 6> baseEnvKeys = {"PATH",   "HOME",     "LANG",
                                                                "LC_ALL", "LC_CTYPE", "TMPDIR"};

// How long the transfers may go on once the child has exited or been killed
// (a grandchild may still hold its pipes).
inline constexpr std::chrono::seconds killGrace{5};

// Run's error for a payload longer than the runner's limit.
extern const Error ErrPayloadTooLarge;

// What one child left: its exit code (the status of a normal exit, -1 for a
// signal such as the kill at the context's end) and its two output streams,
// each capped at maxOutputBytes and trimmed of white space.
struct RunOutcome {
  int exit = 0;
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;  // standard output went past its cap
  bool stderr_truncated = false;
  // The context's error when it was done by the time the child ended (the
  // child was then killed for it).
  Error context_err;
};

// How the calls' programs are confined.
struct Confinement {
  // Every call's policy: what the program needs to run and the allowed
  // trees. Each call adds its own temporary folder (writable) and the read
  // trees its front grants it (Call::ReadTrees).
  confine::Policy policy;
  std::string launcher;     // brintel-confine, which a spawned program starts through
  std::string temp_parent;  // where each call's temporary folder is made
  // The operator's trees (also in `policy`), against which a call's database
  // is checked, and what a refusal names as the way to allow one.
  std::vector<std::string> read_trees;
  std::vector<std::string> write_trees;
  std::string allow_hint;  // "BRINTEL_ALLOW_READ or BRINTEL_ALLOW_WRITE"

  enum class Access { kWrite, kRead, kNone };
  // What a call may do with the database file `path` (relative to the
  // working folder), judged on its cleaned path: a write tree's, a read
  // tree's (the operator's or the call's `extra_read`), or neither.
  Access DatabaseAccess(std::string_view path, const std::vector<std::string>& extra_read) const;
};

// Immutable after construction; shared by all connections.
struct Runner {
  std::vector<std::string> base;     // [0]: the executable; the rest lead the arguments
  std::vector<std::string> envKeys;  // extra variables passed to the child
  // The longest payload worth building (0: no limit). A pass-through payload
  // longer than this as printed and also once compacted, or a result object
  // that would not fit, fails with ErrPayloadTooLarge (one that cannot fit
  // even compacted, before its text is built).
  size_t maxPayloadBytes = 0;
  process::ChildStarter starter;  // when set, tried before spawning (a warm engine)
  // Null: calls run unconfined. Otherwise each runs confined, with a
  // temporary folder of its own (TMPDIR, and the bundled program's
  // temp_directory unless its database lies in a write tree, where the
  // engine keeps them beside it) that is removed when it ends.
  std::shared_ptr<const Confinement> confinement;
  // When set, every call first takes a running place of the service's
  // budget and tells its program its share (see admission.h).
  std::shared_ptr<Admission> admission;

  // Runs the method for one request. The payload is compact JSON with the
  // protocol's escaping: the child's standard output, compacted, when it
  // exited 0 with one untruncated JSON value; otherwise
  // {"exit":N,"stderr":"...","stdout":"...","truncated":B}, N being -1 when a
  // signal (such as the kill at the context's end) ended the child. Fails for
  // a missing parameter, or with "backend: EXE: CAUSE: STDERR" when the child
  // cannot be started, the context was done before the start (also while
  // the call waited for a running place), or a transfer failed after an
  // exit with status 0.
  Result<json::RawJson> Run(const Context& ctx, const Spec& spec, const Call& call) const;

  // Run in two steps, for a front that shapes answers of its own: Execute
  // runs the child and fails as Run does (missing parameter, launch failure,
  // failed transfer after a clean exit); Shape makes Run's payload of an
  // outcome.
  Result<RunOutcome> Execute(const Context& ctx, const Spec& spec, const Call& call) const;
  Result<json::RawJson> Shape(const RunOutcome& outcome) const;

  // NAME=value for each of baseEnvKeys and then envKeys that is set in the
  // service's environment (also when empty), a repeated name keeping only its
  // last place. Nothing else is inherited: with none of them set the child
  // gets an empty environment.
  std::vector<std::string> childEnv() const;
};

Runner NewRunner(std::vector<std::string> base, std::vector<std::string> envKeys,
                 size_t maxPayloadBytes = 0);

}  // namespace brintel::run
