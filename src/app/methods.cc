/*
 * Turns a request's payload into one run of the DuckDB command line and its result into an answer.
 * A handler decodes the payload into a call, has the call judged against the confinement rules,
 * starts its deadline, waits for its turn on the database file, runs the child and shapes the
 * output. The method table supplies the argument templates and deadlines, and registration makes
 * one handler from each entry. All those handlers share one set of turns, so calls on the same
 * file queue even when they come through different methods.
 */
#include "app/methods.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/duration.h"
#include "app/help.h"
#include "base/json.h"
#include "base/text.h"
#include "ipc/frame.h"
#include "ipc/serve.h"

namespace brintel::app {
namespace {

Error passthroughError(const Error& cause) {
  return Error::Wrap("passthrough payload must be {\"args\":[...],\"stdin\"?:\"...\"}: ", cause);
}

// Leaves Params untouched, unlike the other decoding path. An empty payload is a call with no
// arguments and no input, and member names outside the two known ones are ignored. The first
// member of a wrong type ends the decoding with an error that shows the expected shape.
Result<run::Call> decodePassthrough(std::string_view payload) {
  static constexpr std::string_view kFields[] = {"args", "stdin"};
  run::Call call;
  if (payload.empty()) return call;
  Result<std::vector<json::Member>> members = json::DecodeObject(payload);
  if (!members) return passthroughError(members.error());
  for (const json::Member& m : *members) {
    // The case numbers are positions in kFields: reordering that array means renumbering the
    // cases.
    switch (json::MatchField(m.name, kFields)) {
      case 0: {
        Result<std::vector<std::string>> args = json::DecodeStringArray(m.raw);
        if (!args) return passthroughError(args.error());
        call.Args = std::move(args).value();
        break;
      }
      case 1: {
        if (json::IsNull(m.raw)) break;  // null leaves the text as it was
        Result<std::string> text = json::DecodeString(m.raw);
        if (!text) return passthroughError(text.error());
        call.Stdin = std::move(text).value();
        break;
      }
    }
  }
  return call;
}

// The method's template for a call, as confinement lets it run.
Result<run::Spec> confinedSpec(const run::Runner& runner, const Method& method,
                               const run::Call& call) {
  if (!runner.confinement || !method.opensDatabase() || !call.Params) return method.spec;
  auto db = call.Params->find("database");
  // These need no judgement of a file. The last test is on the prefix, so ":memory:scratch" counts
  // as in memory too.
  if (db == call.Params->end() || db->second.empty() || db->second.starts_with(":memory:")) {
    return method.spec;
  }
  switch (runner.confinement->DatabaseAccess(db->second, call.ReadTrees)) {
    case run::Confinement::Access::kWrite:
      return method.spec;
    case run::Confinement::Access::kRead: {
      run::Spec spec = method.spec;
      // The search cannot miss, because opensDatabase() has already found the placeholder, so at +
      // 1 is a valid place to insert. It works on a copy, as the method's template serves other
      // calls. {"${database}", "-csv", "-c", "${sql}"} becomes {"${database}", "-readonly",
      // "-csv", "-c", "${sql}"}.
      auto at = std::find(spec.Args.begin(), spec.Args.end(), "${database}");
      spec.Args.insert(at + 1, "-readonly");
      return spec;
    }
    case run::Confinement::Access::kNone:
      break;
  }
  return Error::New("backend: database " + text::Quote(db->second) +
                    " is outside the folders calls may use (" + runner.confinement->allow_hint +
                    " allows it)");
}

}  // namespace

// Looks for an argument that is exactly the placeholder; one that merely contains it does not
// count. A pass-through method answers false, so its calls take no turn.
bool Method::opensDatabase() const {
  return !spec.Passthrough &&
         std::find(spec.Args.begin(), spec.Args.end(), "${database}") != spec.Args.end();
}

// Built at the first call and shared from then on. The timeouts are parsed during that build, so a
// malformed one ends the process there. The names inside ${...} are the parameter names that
// callers send and that the help catalogue lists.
const std::vector<Method>& Methods() {
  static const std::vector<Method> methods = [] {
    struct row {
      const char* name;
      std::vector<std::string> args;
      bool passthrough;
      const char* timeout;
    };
    const row rows[] = {
        {"duckdb.query", {"${database}", "-box", "-c", "${sql}"}, false, "60s"},
        {"duckdb.query_csv", {"${database}", "-csv", "-c", "${sql}"}, false, "60s"},
        {"duckdb.query_json", {"${database}", "-json", "-c", "${sql}"}, false, "60s"},
        {"duckdb.query_markdown", {"${database}", "-markdown", "-c", "${sql}"}, false, "60s"},
        {"duckdb.file", {"${database}", "-f", "${file}"}, false, "60s"},
        {"duckdb.tables", {"${database}", "-box", "-c", "SHOW ALL TABLES"}, false, "60s"},
        {"duckdb.schema", {"${database}", "-no-stdin", "-cmd", ".schema"}, false, "60s"},
        {"duckdb.exec", {}, true, "60s"},
        {"duckdb.cli_help", {"-help"}, false, "60s"},
        {"duckdb.version", {"-version"}, false, "60s"},
    };
    std::vector<Method> out;
    for (const row& r : rows) {
      out.push_back(Method{r.name, run::Spec{r.args, false, r.passthrough}, dur(r.timeout)});
    }
    return out;
  }();
  return methods;
}

Result<run::RunOutcome> callMethod(const Context& ctx, const run::Runner& runner,
                                   const Method& method, const run::Call& call,
                                   databaseTurns* turns) {
  // A confined call's database is judged before anything runs: outside
  // every tree it is refused, in a read tree it opens read-only.
  Result<run::Spec> spec = confinedSpec(runner, method, call);
  if (!spec) return spec.error();
  // One deadline covers both waiting and running: with 60s, a call that queues for 45s leaves its
  // child 15s.
  Context run_ctx = ctx.WithTimeout(method.timeout);
  CancelOnExit release(run_ctx);
  // The wait counts against the call's own deadline; when it runs out,
  // Execute reports the context's error without starting anything.
  std::optional<databaseTurns::Turn> turn;
  if (turns != nullptr && method.opensDatabase() && call.Params) {
    if (auto db = call.Params->find("database"); db != call.Params->end()) {
      Result<databaseTurns::Turn> t = turns->Wait(run_ctx, databaseTurns::Key(db->second));
      // The turn moves into the outer optional so that it is held until Execute has returned; a
      // turn local to this block would be released before the child starts.
      if (t) turn.emplace(std::move(t).value());
    }
  }
  return runner.Execute(run_ctx, *spec, call);
}

run::Runner newDuckdbRunner(const std::string& command) {
  return run::NewRunner({command.empty() ? "duckdb" : command}, {"HOME", "TMPDIR"},
                        ipc::MaxFrameSize);
}

void registerHandlers(ipc::Dispatcher& dispatcher, const run::Runner& runner,
                      const std::string& version) {
  // Created once, outside the loop: a separate object for each method would let a query and a
  // script run on the same file at the same time.
  auto turns = std::make_shared<databaseTurns>();
  for (const Method& m : Methods()) {
    dispatcher.RegisterCompact(m.name, forwardExec(runner, m.spec, m.timeout, turns));
  }
  dispatcher.RegisterCompact("duckdb.help", helpHandler(version));
}

// Takes its arguments by value and moves them into the handler, which therefore does not depend on
// the caller's runner or table entry staying alive. The method's name is left empty because
// nothing on the path through callMethod reads it. Without turns, calls do not wait for each
// other.
ipc::Handler forwardExec(run::Runner runner, run::Spec spec, std::chrono::nanoseconds timeout,
                         std::shared_ptr<databaseTurns> turns) {
  return [runner = std::move(runner), method = Method{"", std::move(spec), timeout},
          turns = std::move(turns)](const Context& ctx,
                                    const ipc::Envelope& req) -> Result<ipc::RawJson> {
    Result<run::Call> call = decodeCall(method.spec, req.Payload);
    if (!call) return call.error();
    Result<run::RunOutcome> outcome = callMethod(ctx, runner, method, *call, turns.get());
    if (!outcome) return outcome.error();
    Result<ipc::RawJson> payload = runner.Shape(*outcome);
    // Known not to fit a frame: answered as an answer too large to send.
    if (!payload && payload.error().SameAs(run::ErrPayloadTooLarge)) {
      ipc::LogOversizedAnswer(req);
      return ipc::ErrFrameTooLarge;
    }
    return payload;
  };
}

Result<run::Call> decodeCall(const run::Spec& spec, std::string_view payload) {
  if (spec.Passthrough) return decodePassthrough(payload);
  Result<run::ParamMap> params = stringParams(payload);
  if (!params) return params.error();
  run::Call call;
  // The input is moved out before its entry is erased, so it never reaches the template's
  // parameters: {"sql":"SELECT 1","stdin":"x"} leaves only sql in Params and "x" in Stdin.
  if (auto stdin_param = params->find("stdin"); stdin_param != params->end()) {
    call.Stdin = std::move(stdin_param->second);
    params->erase(stdin_param);
  }
  call.Params = std::move(params).value();
  return call;
}

Result<run::ParamMap> stringParams(std::string_view payload) {
  run::ParamMap params;
  if (payload.empty()) return params;
  Result<std::vector<json::Member>> members = json::DecodeObject(payload);
  if (!members) return Error::Wrap("payload must be a JSON object: ", members.error());
  for (const json::Member& m : *members) {
    // Strings (and null) decode; numbers, booleans, arrays and objects keep
    // their exact text.
    Result<std::string> text = json::DecodeString(m.raw);
    // A failed decode is not an error here but the sign of a value that is not a string:
    // {"sql":"SELECT 1","n":5} gives "SELECT 1" and "5". When a name is repeated, the last value
    // wins.
    params.insert_or_assign(m.name, text ? std::move(text).value() : std::string(m.raw));
  }
  return params;
}

// The view need not end in a null byte, hence the explicit length when printing. _exit runs no
// destructors and flushes no streams, so standard error is flushed first.
std::chrono::nanoseconds dur(std::string_view text) {
  Result<std::chrono::nanoseconds> d = parseDuration(text);
  if (!d) {
    std::fprintf(stderr, "brintel: bad generated duration %.*s: %s\n",
                 static_cast<int>(text.size()), text.data(), d.error().message().c_str());
    std::fflush(stderr);
    _exit(2);
  }
  return *d;
}

}  // namespace brintel::app
