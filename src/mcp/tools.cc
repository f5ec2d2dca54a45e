/*
 * Turns the help catalogue into MCP tools and turns a client's arguments into a runnable call. The
 * Tools constructor joins each documented method with its entry in app::Methods(), fits the
 * descriptions to the mode and encodes the tools/list answer once. After that nothing here changes
 * the tools, so the pointers handed out by Find and Prepare last as long as the Tools object.
 * Prepare checks arguments against the same ToolParam list that encodeTool publishes, then picks
 * the normal or read-only form of the method. Schema and checks must therefore change together.
 */
#include "mcp/tools.h"

#include <algorithm>
#include <set>

#include "app/help.h"
#include "base/json.h"

namespace brintel::mcp {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // " — " between type and text

// "string (required) — text" as its parts.
ToolParam ParseParam(std::string_view name, std::string_view doc) {
  // "string (required) — text" gives type "string", required true and description "text". Only the
  // first dash splits, so later ones stay in the description. Without a dash the whole text serves
  // as both head and description.
  ToolParam p;
  p.name = std::string(name);
  std::string_view head = doc;
  if (size_t dash = doc.find(kDash); dash != std::string_view::npos) {
    head = doc.substr(0, dash);
    p.description = std::string(doc.substr(dash + kDash.size()));
  } else {
    p.description = std::string(doc);
  }
  p.type = std::string(head.substr(0, head.find(' ')));
  p.required = head.find("(required)") != std::string_view::npos;
  return p;
}

std::string ToolName(std::string_view method) {
  // "duckdb.query_json" becomes "duckdb_query_json", the name Find compares against.
  std::string name(method);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// The template with "-readonly" right after the database.
app::Method ReadOnlyForm(const app::Method& m) {
  // Works on a copy, so the shared method keeps its own arguments. The placeholder must be a whole
  // argument to be found; a template without it comes back unchanged.
  app::Method ro = m;
  auto& args = ro.spec.Args;
  auto db = std::find(args.begin(), args.end(), "${database}");
  if (db != args.end()) args.insert(db + 1, "-readonly");
  return ro;
}

// Writes string values only, and no comma: the caller places separators and appends booleans or
// nested objects itself.
void AppendMember(std::string& out, std::string_view name, std::string_view value) {
  json::AppendString(out, name);
  out.push_back(':');
  json::AppendString(out, value);
}

std::string JoinNames(const std::vector<ToolParam>& params) {
  std::string out;
  for (const ToolParam& p : params) out += (out.empty() ? "" : ", ") + p.name;
  return out.empty() ? "no arguments" : out;
}

// HintsFor fills this by position, so the order of the fields matters.
struct Hints {
  bool read_only, destructive, idempotent;
};

// What a call can do to the machine, in this mode. SQL can write files
// (COPY ... TO) and attach databases in any mode, so the SQL tools are never
// read-only; the catalogue tools open a database file, which a read-write
// open creates when it is missing; duckdb_exec in read-only mode runs with
// -safe (no file access at all) and its database opened read-only.
Hints HintsFor(std::string_view method, const Mode& mode) {
  if (method == "duckdb.version" || method == "duckdb.cli_help") return {true, false, true};
  // Confined to read trees only, no call can change a file: :memory: and
  // the call's own temporary folder end with it.
  if (mode.confined && !mode.read_write && mode.write.empty()) return {true, false, true};
  if (method == "duckdb.tables" || method == "duckdb.schema") {
    return {!mode.read_write, false, true};
  }
  // The SQL tools, and duckdb_exec in read-write mode, fall through to the last line unless the
  // confined case above already answered.
  if (method == "duckdb.exec" && !mode.read_write) return {true, false, true};
  return {false, true, false};
}

}  // namespace

std::string FoldersText(const Mode& mode) {
  auto list = [](const std::vector<std::string>& trees) {
    std::string out;
    for (const std::string& t : trees) out += (out.empty() ? "" : ", ") + t;
    return out;
  };
  std::string t = "Files: reads only ";
  // With read trees /a and /b, no write trees and no network the text is "Files: reads only /a, /b
  // and the client's roots; writes none; no network."
  t += mode.read.empty() ? "the client's roots" : list(mode.read) + " and the client's roots";
  t += mode.write.empty() ? "; writes none" : "; writes only " + list(mode.write);
  t += mode.network ? "; may use the network." : "; no network.";
  return t;
}

bool InMemory(std::string_view database) {
  return database.empty() || database.starts_with(":memory:");
}

std::string DatabaseOfCommandLine(const std::vector<std::string>& args) {
  // The duckdb options that take a value.
  static constexpr std::string_view kWithValue[] = {"c",
                                                    "cmd",
                                                    "f",
                                                    "init",
                                                    "newline",
                                                    "nullvalue",
                                                    "s",
                                                    "separator",
                                                    "storage-version",
                                                    "storage_version"};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // A lone "-" or an empty argument is too short to be an option and counts as the database
    // name.
    if (a.size() < 2 || a[0] != '-') return std::string(a);
    // Drops one or two dashes, so "-cmd" and "--cmd" match the same entry.
    std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
    if (std::find(std::begin(kWithValue), std::end(kWithValue), name) != std::end(kWithValue)) {
      // Steps over the option's value: for {"-c", "SELECT 1", "my.db"} the loop goes from index 0
      // to 2 and returns "my.db". When the option comes last, this just ends the loop.
      ++i;
    }
  }
  return std::string();
}

Tools::Tools(Mode mode) : mode_(std::move(mode)) {
  for (const app::MethodDoc& doc : app::HelpMethods()) {
    const auto& methods = app::Methods();
    auto m = std::find_if(methods.begin(), methods.end(),
                          [&](const app::Method& x) { return x.name == doc.Method; });
    if (m == methods.end()) continue;  // duckdb.help: tools/list takes its place
    Tool t;
    t.name = ToolName(doc.Method);
    t.description = std::string(doc.Summary);
    // Points into the app::Methods() list, which must stay in place while the tools are in use.
    t.method = &*m;
    if (mode_.confined && m->name != "duckdb.version" && m->name != "duckdb.cli_help") {
      t.description += " " + FoldersText(mode_);
    }
    t.read_only = ReadOnlyForm(*m);
    t.rows = doc.Method == "duckdb.query_json";
    for (const auto& [name, text] : doc.Params) {
      ToolParam p = ParseParam(name, text);
      if (p.name == "database") {
        if (!mode_.read_write) {
          p.description +=
              " Here database files open read-only: the file must exist and writes to it fail; "
              "`:memory:` stays writable for the one call.";
        }
        // Never required: the program's --database, else :memory:.
        p.required = false;
        p.description += " Default: " + defaultDatabase() + ".";
      }
      t.params.push_back(std::move(p));
    }
    tools_.push_back(std::move(t));
  }
  // Encoding waits until all tools are complete, because the text is built once and served
  // unchanged.
  list_ = "{\"tools\":[";
  for (size_t i = 0; i < tools_.size(); ++i) {
    if (i > 0) list_.push_back(',');
    list_ += encodeTool(tools_[i]);
  }
  list_ += "]}";
}

std::string Tools::defaultDatabase() const {
  // Used for both the published description and the value Prepare fills in, so the two agree.
  return mode_.database.empty() ? std::string(":memory:") : mode_.database;
}

const Tool* Tools::Find(std::string_view name) const {
  for (const Tool& t : tools_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::string Tools::encodeTool(const Tool& t) const {
  std::string out = "{";
  AppendMember(out, "name", t.name);
  out.push_back(',');
  AppendMember(out, "description", t.description);
  out += ",\"inputSchema\":{\"type\":\"object\",\"properties\":{";
  // These views point into t.params, which stays untouched while the text is built.
  std::vector<std::string_view> required;
  for (size_t i = 0; i < t.params.size(); ++i) {
    const ToolParam& p = t.params[i];
    if (i > 0) out.push_back(',');
    json::AppendString(out, p.name);
    out += ":{";
    AppendMember(out, "type", p.type);
    if (p.type == "array") out += ",\"items\":{\"type\":\"string\"}";
    out.push_back(',');
    AppendMember(out, "description", p.description);
    out.push_back('}');
    if (p.required) required.push_back(p.name);
  }
  out += "}";
  if (!required.empty()) {
    out += ",\"required\":[";
    for (size_t i = 0; i < required.size(); ++i) {
      if (i > 0) out.push_back(',');
      json::AppendString(out, required[i]);
    }
    out += "]";
  }
  // Matches Prepare, which refuses argument names the tool does not have.
  out += ",\"additionalProperties\":false}";
  if (t.rows) {
    out +=
        ",\"outputSchema\":{\"type\":\"object\",\"properties\":{"
        "\"rows\":{\"type\":\"array\",\"items\":{\"type\":\"object\"},"
        "\"description\":\"the result rows, one object per row, of every statement in order\"},"
        "\"truncated\":{\"type\":\"boolean\",\"description\":"
        "\"true when rows were left out to keep the answer within its size\"}},"
        "\"required\":[\"rows\",\"truncated\"]}";
  }
  // The hints follow the mode alone; a single call with may_write false can be stricter than they
  // say.
  const Hints h = HintsFor(t.method->name, mode_);
  auto flag = [](bool b) { return b ? "true" : "false"; };
  out += ",\"annotations\":{\"readOnlyHint\":";
  out += flag(h.read_only);
  out += ",\"destructiveHint\":";
  out += flag(h.destructive);
  out += ",\"idempotentHint\":";
  out += flag(h.idempotent);
  // Unconfined, or with the network allowed, SQL may reach out (remote
  // files, extensions); confined without it, nothing outside is reachable.
  const bool open_world = t.method->name != "duckdb.version" &&
                          t.method->name != "duckdb.cli_help" && (!mode_.confined || mode_.network);
  out += ",\"openWorldHint\":";
  out += flag(open_world);
  out += "}}";
  return out;
}

Result<ToolCall> Tools::Prepare(const Tool& tool, std::string_view arguments,
                                bool may_write) const {
  // Both must allow writing: a read-write mode with may_write false still gives a read-only call.
  const bool writes = mode_.read_write && may_write;
  // Empty text counts as an object without members, so required arguments are still checked below.
  Result<std::vector<json::Member>> members =
      arguments.empty() ? Result<std::vector<json::Member>>(std::vector<json::Member>{})
                        : json::DecodeObject(arguments);
  if (!members) return Error::New("arguments must be a JSON object");
  run::ParamMap params;
  std::vector<std::string> args;
  bool has_args = false;
  std::string problems;
  std::set<std::string> wrong;  // given with a wrong type
  // Problems are gathered rather than returned at the first, so one answer tells the client
  // everything to correct.
  auto problem = [&problems](const std::string& p) {
    problems += (problems.empty() ? "" : "; ") + p;
  };
  for (const json::Member& m : *members) {
    auto p = std::find_if(tool.params.begin(), tool.params.end(),
                          [&](const ToolParam& x) { return x.name == m.name; });
    if (p == tool.params.end()) {
      problem("unknown argument " + json::EncodeString(m.name) + ": " + tool.name + " takes " +
              JoinNames(tool.params));
      continue;
    }
    // The name lookup comes first, so an unknown name is refused even with null, and a required
    // argument given as null is reported as missing.
    if (json::IsNull(m.raw)) continue;  // null: left out
    if (p->type == "array") {
      Result<std::vector<std::string>> list = json::DecodeStringArray(m.raw);
      if (!list) {
        problem("argument \"" + p->name + "\" must be an array of strings: " + p->description);
        // Remembered so that the required check does not also call this argument missing.
        wrong.insert(p->name);
        continue;
      }
      args = std::move(list).value();
      has_args = true;
      continue;
    }
    Result<std::string> text = json::DecodeString(m.raw);
    // The raw text must also open with a quote, so nothing but a JSON string passes, whatever
    // DecodeString accepts.
    if (!text || m.raw.empty() || m.raw.front() != '"') {
      problem("argument \"" + p->name + "\" must be a string: " + p->description);
      wrong.insert(p->name);
      continue;
    }
    // When a name is repeated, the last string wins.
    params.insert_or_assign(p->name, std::move(text).value());
  }
  // An omitted or null database gets the default here, so the read-only choice below sees the name
  // that will really be opened.
  if (tool.method->opensDatabase() && !params.contains("database") && !wrong.contains("database")) {
    params.emplace("database", defaultDatabase());
  }
  for (const ToolParam& p : tool.params) {
    // An empty array counts as given, which is why has_args is tracked apart from args.
    const bool given = p.type == "array" ? has_args : params.contains(p.name);
    if (p.required && !given && !wrong.contains(p.name)) {
      problem("missing required argument \"" + p.name + "\": " + p.description);
    }
  }
  if (!problems.empty()) return Error::New(problems);

  ToolCall out;
  out.method = tool.method;
  // Passthrough methods take a raw command line, so the guards are added as options here instead
  // of through the read_only template.
  if (tool.method->spec.Passthrough) {
    // Read-only: safe mode (no file access beyond the database) and a
    // database file opened read-only.
    const std::string database = DatabaseOfCommandLine(args);
    out.opens_file = !InMemory(database);
    if (!writes) {
      std::vector<std::string> guarded = {"-safe"};
      if (out.opens_file) guarded.push_back("-readonly");
      // The database was read from args before this insert. {"my.db"} becomes {"-safe",
      // "-readonly", "my.db"}; an in-memory database gets "-safe" alone.
      args.insert(args.begin(), guarded.begin(), guarded.end());
    }
    out.call.Args = std::move(args);
    if (auto in = params.find("stdin"); in != params.end()) out.call.Stdin = in->second;
    return out;
  }
  if (tool.method->opensDatabase()) {
    out.opens_file = !InMemory(params["database"]);
    // Points into the tool itself, so the ToolCall must not outlive the Tools object. In-memory
    // databases keep the normal form, since DuckDB cannot open them read-only.
    if (out.opens_file && !writes) out.method = &tool.read_only;
  }
  out.call.Params = std::move(params);
  return out;
}

}  // namespace brintel::mcp
