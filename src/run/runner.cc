#include "run/runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "process/cap_buffer.h"
#include "process/process.h"
#include "run/call_folder.h"
#include "zygote_protocol.h"

namespace brintel::run {
namespace {

// Sets NAME=value in `env`, in place of any NAME there.
void setEnv(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  const std::string prefix = std::string(name) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
}

// The result's exit code: the status of a normal exit, -1 for a signal.
int exitCode(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

Error launchError(const std::string& exe, const Error& cause, const process::capBuffer& err) {
  return Error::Wrap("backend: " + exe + ": ", cause,
                     ": " + std::string(text::TrimSpace(err.String())));
}

// The bytes of `text` that compaction cannot remove: it drops only white
// space, and its escapes only add bytes.
size_t compactLowerBound(std::string_view text) {
  return text.size() - static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
           return c == ' ' || c == '\t' || c == '\n' || c == '\r';
         }));
}

// Standard output, compacted, as the payload when it is one clean JSON value,
// else the result object; either is compact JSON with the protocol's escaping.
// The output is checked and compacted in one pass. With a payload limit, a
// payload that cannot fit is refused before its text is built, so a request
// never holds much more than its two capped buffers.
Result<json::RawJson> shapeResult(const RunOutcome& o, size_t limit) {
  const std::string_view stdout_text = o.stdout_text;
  if (o.exit == 0 && !stdout_text.empty() && !o.stdout_truncated) {
    const bool fits = limit == 0 || stdout_text.size() <= limit;
    if (fits || compactLowerBound(stdout_text) <= limit) {
      json::RawJson compact;
      if (!json::AppendCompact(compact, stdout_text)) {
        if (!fits && compact.size() > limit) return ErrPayloadTooLarge;
        return compact;
      }
    } else if (json::Valid(stdout_text)) {
      return ErrPayloadTooLarge;
    }
  }
  const std::string_view stderr_text = o.stderr_text;
  const std::string head = "{\"exit\":" + std::to_string(o.exit) + ",\"stderr\":";
  const bool truncated = o.stdout_truncated || o.stderr_truncated;
  constexpr std::string_view kStdout = ",\"stdout\":";
  const std::string_view tail = truncated ? ",\"truncated\":true}" : ",\"truncated\":false}";
  if (limit > 0) {
    const size_t size = head.size() + json::EncodedStringSize(stderr_text) + kStdout.size() +
                        json::EncodedStringSize(stdout_text) + tail.size();
    if (size > limit) return ErrPayloadTooLarge;
  }
  json::RawJson result = head;
  json::AppendString(result, stderr_text);
  result += kStdout;
  json::AppendString(result, stdout_text);
  result += tail;
  return result;
}

}  // namespace

Confinement::Access Confinement::DatabaseAccess(std::string_view path,
                                                const std::vector<std::string>& extra_read) const {
  std::string absolute(path);
  if (!path.starts_with("/")) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return Access::kNone;
    absolute = std::string(cwd) + "/" + absolute;
  }
  const std::string clean = text::CleanPath(absolute);
  auto within = [&clean](const std::vector<std::string>& trees) {
    return std::any_of(trees.begin(), trees.end(), [&clean](const std::string& tree) {
      const std::string t = text::CleanPath(tree);
      return clean == t || clean.starts_with(t == "/" ? t : t + "/");
    });
  };
  if (within(write_trees)) return Access::kWrite;
  if (within(read_trees) || within(extra_read)) return Access::kRead;
  return Access::kNone;
}

const Error ErrPayloadTooLarge = Error::New("backend: payload exceeds the size limit");

Runner NewRunner(std::vector<std::string> base, std::vector<std::string> envKeys,
                 size_t maxPayloadBytes) {
  return Runner{std::move(base), std::move(envKeys), maxPayloadBytes, nullptr, nullptr, nullptr};
}

std::vector<std::string> Runner::childEnv() const {
  std::vector<std::string> env;
  auto offer = [&env](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return;
    std::string prefix = std::string(name) + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    env.push_back(prefix + value);
  };
  for (std::string_view name : baseEnvKeys) offer(name);
  for (const std::string& name : envKeys) offer(name);
  return env;
}

Result<RunOutcome> Runner::Execute(const Context& ctx, const Spec& spec, const Call& call) const {
  if (base.empty()) return Error::New("backend: no base command configured");
  Result<std::vector<std::string>> args = buildArgs(base, spec, call);
  if (!args) return args.error();

  process::ChildSpec child;
  child.path = base[0];
  child.argv.reserve(args->size() + 1);
  child.argv.push_back(base[0]);
  child.argv.insert(child.argv.end(), args->begin(), args->end());
  child.env = childEnv();
  child.stdin_text = call.Stdin;
  child.grace = killGrace;

  process::capBuffer out(process::maxOutputBytes);
  process::capBuffer err(process::maxOutputBytes);
  // A place among the running calls first, and with it the call's share of
  // the budget (an official DuckDB program ignores the settings and the
  // channel that carry it).
  std::unique_ptr<Admission::Place> place;
  if (admission) {
    Result<std::unique_ptr<Admission::Place>> entered = admission->Enter(ctx);
    if (!entered) return launchError(base[0], entered.error(), err);
    place = std::move(*entered);
  }

  // What the service tells the bundled program for this call.
  std::vector<zygote_wire::Setting> settings;
  std::optional<CallFolder> folder;
  if (confinement) {
    Result<CallFolder> made = CallFolder::Make(confinement->temp_parent);
    if (!made) return Error::Wrap("backend: " + base[0] + ": ", made.error());
    folder.emplace(std::move(made).value());
    confine::Policy policy = confinement->policy;
    policy.write.push_back(folder->path());
    policy.read.insert(policy.read.end(), call.ReadTrees.begin(), call.ReadTrees.end());
    child.policy = confine::Encode(policy);
    child.launcher = confinement->launcher;
    setEnv(child.env, "TMPDIR", folder->path());
    // A database in a write tree opened read-write keeps its temporary
    // files beside it, as the engine places them; any other run spills into
    // its own folder. Read-only opens of one file may run at once, and
    // engines sharing a temporary folder overwrite each other's files.
    const auto db = call.Params ? call.Params->find("database") : ParamMap::const_iterator();
    const bool read_only = std::find(args->begin(), args->end(), "-readonly") != args->end();
    const bool beside = call.Params && db != call.Params->end() && !db->second.empty() &&
                        !db->second.starts_with(":memory:") && !read_only &&
                        confinement->DatabaseAccess(db->second, {}) == Confinement::Access::kWrite;
    if (!beside) settings.emplace_back("temp_directory", folder->path());
  } else if (place) {
    // Under the budget heavy calls spill: each into a folder of its own, as
    // the engines would otherwise share one (`.tmp` in the working folder)
    // and its files, which they all name alike.
    Result<CallFolder> made = CallFolder::Make(CallTempRoot());
    if (!made) return Error::Wrap("backend: " + base[0] + ": ", made.error());
    folder.emplace(std::move(made).value());
    settings.emplace_back("temp_directory", folder->path());
  }
  if (place) {
    for (zygote_wire::Setting& s : place->settings()) settings.push_back(std::move(s));
    setEnv(child.env, zygote_wire::kShareFdEnv, std::to_string(zygote_wire::kShareFd));
    child.share_fd = place->channel();
  }
  if (!settings.empty()) {
    std::string told;
    if (!zygote_wire::EncodeSettings(settings, &told)) {
      return Error::New("backend: " + base[0] + ": a setting for the program holds a line break");
    }
    setEnv(child.env, zygote_wire::kSettingsEnv, told);
  }

  Result<process::ChildOutcome> outcome = process::RunChild(ctx, child, out, &err, starter);
  if (!outcome) return launchError(base[0], outcome.error(), err);
  const int exit = exitCode(outcome->wait_status);
  // A failed status or a signal says more than a failed transfer.
  if (exit == 0 && outcome->transfer_error) {
    return launchError(base[0], outcome->transfer_error, err);
  }
  return RunOutcome{exit,
                    std::string(text::TrimSpace(out.String())),
                    std::string(text::TrimSpace(err.String())),
                    out.truncated(),
                    err.truncated(),
                    ctx.Err()};
}

Result<json::RawJson> Runner::Shape(const RunOutcome& outcome) const {
  return shapeResult(outcome, maxPayloadBytes);
}

Result<json::RawJson> Runner::Run(const Context& ctx, const Spec& spec, const Call& call) const {
  Result<RunOutcome> outcome = Execute(ctx, spec, call);
  if (!outcome) return outcome.error();
  return Shape(*outcome);
}

}  // namespace brintel::run
