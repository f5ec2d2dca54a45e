/*
 * Builds the program's option table, parses the arguments through it and checks the values, then
 * works out from them which folders the calls may reach. Each flag holds a pointer to the field it
 * fills, so the McpOptions and the budgetText behind a table must live until it has been used.
 * ParseMcpOptions keeps the first error it meets, and each later check runs only while the outcome
 * is still kOk. ConfineRequestOf is a separate step on the finished options.
 */
#include "mcp/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "app/budget_switches.h"
#include "base/text.h"
#include "mcp/tools.h"

namespace brintel::mcp {
namespace {

// The budget's options, as text until checked.
struct budgetText {
  std::string memory, temp_space;
  // 0 means not given, so a flag set to 0 explicitly acts as if it were left out.
  int64_t threads = 0, max_calls = 0;
};

// In name order, as the usage listing shows them.
std::vector<app::Flag> mcpFlags(McpOptions& o, budgetText& budget) {
  std::vector<app::Flag> flags = {
      {"allow-network", "let calls open TCP connections (for extensions that read remote data)",
       nullptr, &o.allow_network},
      {"allow-read", "a folder calls may read (repeatable)", nullptr, nullptr, nullptr,
       &o.allow_read},
      {"allow-write", "a folder calls may read and write (repeatable)", nullptr, nullptr, nullptr,
       &o.allow_write},
      {"database", "default database of the tools: a DuckDB file path or :memory:", &o.database},
      {"manifest", "path to the pinned manifest.json (its dir is the app root)", &o.manifest},
      {"max-calls", "calls running at once; more wait (as BRINTEL_MAX_CALLS)", nullptr, nullptr,
       &budget.max_calls},
      {"max-chars", "characters of answer text per call; longer answers are cut", nullptr, nullptr,
       &o.max_chars},
      {"memory", "memory of all running calls, such as 4GiB (as BRINTEL_MEMORY)", &budget.memory},
      {"read-write", "open database files read-write (the default is read-only)", nullptr,
       &o.read_write},
      {"temp-space", "temporary files of all running calls (as BRINTEL_TEMP_SPACE)",
       &budget.temp_space},
      {"threads", "engine threads of all running calls (as BRINTEL_THREADS)", nullptr, nullptr,
       &budget.threads},
      {"unconfined", "run calls without the kernel's confinement to their folders", nullptr,
       &o.unconfined},
  };
  for (const app::Flag& f : HttpFlags(o.http)) flags.push_back(f);
  for (const app::Flag& f : AuthFlags(o.auth)) flags.push_back(f);
  // The HTTP and authorization flags were added at the end, so sorting the joined list is what
  // puts them in their places.
  std::sort(flags.begin(), flags.end(),
            [](const app::Flag& a, const app::Flag& b) { return a.name < b.name; });
  return flags;
}

}  // namespace

McpParse ParseMcpOptions(const std::vector<std::string>& args) {
  McpParse out;
  budgetText budget;
  FlagOutcome parsed = app::ParseFlags(mcpFlags(out.options, budget), args);
  out.kind = parsed.kind;
  out.message = std::move(parsed.message);
  if (out.kind == FlagOutcome::kOk && out.options.max_chars < 1) {
    out.kind = FlagOutcome::kError;
    out.message = "invalid value \"" + std::to_string(out.options.max_chars) +
                  "\" for flag -max-chars: must be at least 1";
  }
  if (out.kind == FlagOutcome::kOk) {
    std::string wrong = CheckHttpOptions(out.options.http);
    // The second argument tells whether the server will listen over HTTP. This runs only when the
    // HTTP options are right, so their message comes first.
    if (wrong.empty()) wrong = CheckAuthOptions(out.options.auth, !out.options.http.listen.empty());
    if (!wrong.empty()) {
      out.kind = FlagOutcome::kError;
      out.message = std::move(wrong);
    }
  }
  // 0 (the default) leaves a part to the switch or the host.
  const std::string threads = budget.threads == 0 ? "" : std::to_string(budget.threads);
  const std::string max_calls = budget.max_calls == 0 ? "" : std::to_string(budget.max_calls);
  // Pairs each flag name with its text, the numbers turned back into text, so that one reader and
  // one form of error message serve all four parts.
  const std::pair<const char*, const std::string*> parts[] = {{"memory", &budget.memory},
                                                              {"threads", &threads},
                                                              {"temp-space", &budget.temp_space},
                                                              {"max-calls", &max_calls}};
  for (const auto& [flag, text] : parts) {
    if (out.kind != FlagOutcome::kOk) break;
    std::string part = flag;
    // The budget reader is given names with underscores: temp-space becomes temp_space, while the
    // error message below keeps the flag's own spelling.
    std::replace(part.begin(), part.end(), '-', '_');
    if (Error e = app::ReadBudgetPart(part, *text, &out.options.budget)) {
      out.kind = FlagOutcome::kError;
      out.message = "invalid value \"" + *text + "\" for flag -" + flag + ": " + e.message();
    }
  }
  return out;
}

Result<app::ConfineRequest> ConfineRequestOf(const McpOptions& o) {
  app::ConfineRequest r;
  r.on = !o.unconfined;
  r.network = o.allow_network;
  r.allow_hint = "--allow-read or --allow-write";
  r.unconfined_hint = "--unconfined";
  r.confine_hint = "--unconfined";
  r.roots = true;
  // When unconfined, no path is checked or collected; read and write go back without any folder
  // from the options.
  if (!r.on) return r;
  if (!InMemory(o.database)) {
    std::string db = o.database;
    // A relative path is joined to the working directory: in /srv/app, data/x.db becomes
    // /srv/app/data/x.db.
    if (db[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) == nullptr) return Error::FromErrno(errno, "getcwd");
      db = std::string(cwd) + "/" + db;
    }
    db = text::CleanPath(db);
    // Read-write access covers the whole folder, because DuckDB creates files such as its
    // write-ahead log beside the database. Read-only access names just the file. For
    // /srv/app/data/x.db that is write on /srv/app/data against read on the file alone.
    if (o.read_write) {
      const std::string folder = text::Dir(db);
      if (Error e = app::CheckTree("--database", folder)) return e;
      r.write.push_back(folder);
    } else {
      r.read.push_back(db);
    }
  }
  // The tuples hold pointers, so one loop body reads either option list and appends to the
  // matching list in `r`, after whatever the database added.
  for (const auto& [name, trees, into] : {std::tuple{"--allow-read", &o.allow_read, &r.read},
                                          std::tuple{"--allow-write", &o.allow_write, &r.write}}) {
    for (const std::string& dir : *trees) {
      // The folder is checked as the user typed it, and the first one refused ends the whole
      // request; only the cleaned path is stored.
      if (Error e = app::CheckTree(name, dir)) return e;
      into->push_back(text::CleanPath(dir));
    }
  }
  return r;
}

// Nothing is parsed here: a table over fresh options lets the listing draw on the default values,
// and both locals outlive the call that reads them.
std::string McpUsage(std::string_view program) {
  McpOptions defaults;
  budgetText budget;
  return app::FlagUsage(program, mcpFlags(defaults, budget));
}

}  // namespace brintel::mcp
