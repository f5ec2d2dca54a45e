/*
 * Builds the service's description of itself as one JSON object, by appending pieces to a single
 * string. The catalogue rows are made once and kept for the life of the process; the encoder walks
 * them in table order, and three small append helpers write the members, the maps and the method
 * objects. The handler does all of this when it is created, so a request costs no encoding. The
 * version shown is passed in as a plain string, and reading it from a manifest is a separate step
 * that falls back to a fixed word instead of failing.
 */
#include "app/help.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/read_file.h"

namespace brintel::app {
namespace {

using Param = ParamDoc;

constexpr std::string_view kApp = "io.vantle.duckdb";

// The version joins the text by literal concatenation, so BRINTEL_DUCKDB_VERSION must expand to a
// quoted string literal; a bare number there would not compile.
constexpr std::string_view kDescription =
    "DuckDB " BRINTEL_DUCKDB_VERSION
    " as a native CLI for agents: an in-process analytical SQL database (think "
    "\"SQLite for analytics\") with zero server and zero provisioning. Run SQL in-memory or "
    "against a DuckDB file and query CSV, Parquet, and JSON files directly with no import step — "
    "results as an aligned table, CSV, JSON, or Markdown. Schema/table introspection, run a .sql "
    "script, and the full CLI surface (every flag + dot-command) via a verbatim-argv passthrough. "
    "Ideal for sandboxed agents that need real SQL locally without an AWS/GCP account.";

// In ascending key order, as a JSON map is written.
constexpr Param kDurationClasses[] = {
    {"fast", "<~1s — status or cheap call"},
    {"med", "~1-5s — moderate work"},
    {"slow", "~5-30s — heavy / multi-step"},
};

// One text shared by the seven methods that take a database, so their descriptions cannot drift
// apart.
constexpr std::string_view kDatabaseParam =
    "string (required) — DuckDB database to use: an absolute path to a `.duckdb`/`.db` file "
    "(created if it doesn't exist, persists on disk), or the literal `:memory:` for an ephemeral "
    "in-memory database that needs no provisioning. DuckDB can also read CSV/Parquet/JSON files "
    "directly in the SQL regardless of this value, e.g. `SELECT * FROM '/data/sales.parquet'`.";

// Each row fills MethodDoc by position: name, kind, summary, parameters, duration class, round
// trip. The fields are views of string literals or of the constants above, so rows can be copied
// without owning any text; a view of a temporary string would dangle. The duration must be a key
// of kDurationClasses for a reader to look it up. The command lines quoted in the summaries are
// written by hand and repeat the templates in Methods(), so a change to a template needs the same
// change here.
std::vector<MethodDoc> helpMethods() {
  return {
      {"duckdb.query",
       "utility",
       "Run a SQL statement (or `;`-separated batch) and return an aligned `box` table — the "
       "default, human-readable shape. Works in-memory (`database=\":memory:\"`) or against a "
       "DuckDB file, and can query CSV/Parquet/JSON files in place, e.g. `SELECT region, "
       "sum(amount) FROM '/data/*.parquet' GROUP BY region`. This is `duckdb <database> -box -c "
       "<sql>`.",
       {{"database", kDatabaseParam},
        {"sql", "string (required) — SQL to execute, e.g. \"SELECT 42 AS answer\""}},
       "med",
       ""},
      {"duckdb.query_csv",
       "utility",
       "Same as duckdb.query but returns the result set as CSV (header + rows) — the right shape "
       "when an agent needs to parse the output. This is `duckdb <database> -csv -c <sql>`.",
       {{"database", kDatabaseParam},
        {"sql", "string (required) — SQL whose rows are emitted as CSV"}},
       "med",
       ""},
      {"duckdb.query_json",
       "utility",
       "Run SQL and return the result set as a JSON array of row objects — the most directly "
       "machine-parseable output. This is `duckdb <database> -json -c <sql>`.",
       {{"database", kDatabaseParam},
        {"sql", "string (required) — SQL whose rows are emitted as JSON"}},
       "med",
       ""},
      {"duckdb.query_markdown",
       "utility",
       "Run SQL and return the result set as a GitHub-flavored Markdown table — handy when the "
       "output is going straight into a report or PR comment. This is `duckdb <database> -markdown "
       "-c <sql>`.",
       {{"database", kDatabaseParam},
        {"sql", "string (required) — SQL whose rows are emitted as a Markdown table"}},
       "med",
       ""},
      {"duckdb.file",
       "utility",
       "Execute a `.sql` script file against the database and exit — for multi-statement setups, "
       "migrations, or ETL scripts the agent has written to disk. This is `duckdb <database> -f "
       "<file>`.",
       {{"database", kDatabaseParam},
        {"file", "string (required) — absolute path to a SQL script file to run"}},
       "med",
       ""},
      {"duckdb.tables",
       "utility",
       "List every table and view across all attached databases/schemas (name, database, schema, "
       "column list) as a `box` table — a quick inventory of what a DuckDB file holds. This is "
       "`duckdb <database> -box -c \"SHOW ALL TABLES\"`.",
       {{"database", kDatabaseParam}},
       "fast",
       ""},
      {"duckdb.schema",
       "utility",
       "Print the `CREATE` statements for every table, view, and index in the database — the DDL, "
       "via DuckDB's `.schema` meta-command. This is `duckdb <database> -no-stdin -cmd "
       "\".schema\"`.",
       {{"database", kDatabaseParam}},
       "fast",
       ""},
      {"duckdb.exec",
       "utility",
       "Run the DuckDB CLI with a verbatim argv — the full surface beyond the curated methods. "
       "Payload is {\"args\":[...]} (the args passed straight to `duckdb`) plus optional "
       "{\"stdin\":\"...\"} piped to the process. Use it for any flag or meta-command the curated "
       "methods don't cover: a different output mode (`-line`, `-html`, `-ascii`), reading a "
       "script with `-init`, a `.mode`/`.import`/`.read` dot-command via `-cmd`, or a "
       "multi-statement session over stdin. Examples: "
       "{\"args\":[\":memory:\",\"-line\",\"-c\",\"SELECT 1\"]}; "
       "{\"args\":[\"/data/app.duckdb\",\"-csv\",\"-cmd\",\".import /data/in.csv "
       "t\",\"-c\",\"SELECT count(*) FROM t\"]}; {\"args\":[\":memory:\"],\"stdin\":\"CREATE TABLE "
       "t(x int);\\nINSERT INTO t VALUES (1),(2);\\nSELECT sum(x) FROM t;\"}.",
       {{"args",
         "array (required) — verbatim argv passed to the duckdb CLI, e.g. "
         "[\":memory:\",\"-csv\",\"-c\",\"SELECT 1\"]"},
        {"stdin",
         "string — optional text piped to the CLI's stdin (e.g. a multi-statement SQL session)"}},
       "med",
       ""},
      {"duckdb.cli_help",
       "utility",
       "Return the complete DuckDB CLI help — every command-line option AND every dot-command "
       "(`.mode`, `.tables`, `.schema`, `.read`, `.import`, `.export`, `.timer`, …) — captured "
       "verbatim from the delivered binary and rendered as clean, color-free text. The full "
       "reference for what duckdb.query / duckdb.exec accept.",
       {},
       "fast",
       ""},
      {"duckdb.version",
       "utility",
       "Print the delivered DuckDB version, e.g. \"" BRINTEL_DUCKDB_VERSION_LINE "\". Needs no "
       "database. This is `duckdb -version`.",
       {},
       "fast",
       ""},
      {"duckdb.help",
       "meta",
       "This document — every method with params, kind, and duration class.",
       {},
       "fast",
       "instant (local, no backend call)"},
  };
}

// Writes one "key":"value" pair and no comma, so separators are the caller's job: ("kind", "meta")
// gives "kind":"meta". Both halves go through json::AppendString, which lets summaries hold quotes
// and newlines.
void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  json::AppendString(out, key);
  out.push_back(':');
  json::AppendString(out, value);
}

// Takes its entries by value because it sorts them, and the catalogue's own order must stay as it
// is. For duckdb.exec the result is {"args":...,"stdin":...} whichever way the row lists them.
// Pairs compare by name first, then by description; a repeated name is not merged but written
// twice. No entries give {}.
void AppendMap(std::string& out, std::vector<Param> entries) {
  std::sort(entries.begin(), entries.end());
  out.push_back('{');
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendMember(out, entries[i].first, entries[i].second);
  }
  out.push_back('}');
}

// Writes the members in a fixed order, unlike the sorted maps. The optional members bring their
// own leading comma, which works because "method" has always been written before them. The
// duckdb.version row, with neither parameters nor a round trip, ends up with just method, kind,
// summary and duration.
void AppendMethod(std::string& out, const MethodDoc& m) {
  out.push_back('{');
  AppendMember(out, "method", m.Method);
  out.push_back(',');
  AppendMember(out, "kind", m.Kind);
  out.push_back(',');
  AppendMember(out, "summary", m.Summary);
  if (!m.Params.empty()) {
    out.append(",\"params\":");
    AppendMap(out, m.Params);
  }
  out.push_back(',');
  AppendMember(out, "duration", m.Duration);
  if (!m.Roundtrip.empty()) {
    out.push_back(',');
    AppendMember(out, "typical_roundtrip", m.Roundtrip);
  }
  out.push_back('}');
}

}  // namespace

// The table is built at the first call, and the language makes that happen once even when threads
// race to it. The reference stays valid until static destruction at exit.
const std::vector<MethodDoc>& HelpMethods() {
  static const std::vector<MethodDoc> methods = helpMethods();
  return methods;
}

// Members come out in the order written here, and the commas and brackets are placed by hand, so a
// new member must bring its own separator. The version is written as a JSON string, so it needs no
// particular format.
std::string EncodeHelpDoc(const std::string& version) {
  std::string out = "{";
  AppendMember(out, "app", kApp);
  out.push_back(',');
  AppendMember(out, "version", version);
  out.push_back(',');
  AppendMember(out, "description", kDescription);
  out.append(",\"duration_classes\":");
  // The braces select the vector's constructor from two iterators, since a pointer to a Param is
  // not itself a Param; the map gets a copy of the constant table to sort.
  AppendMap(out, {std::begin(kDurationClasses), std::end(kDurationClasses)});
  out.append(",\"methods\":[");
  const auto& methods = HelpMethods();
  for (size_t i = 0; i < methods.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendMethod(out, methods[i]);
  }
  out.append("]}");
  return out;
}

// Gives a usable text in every case it handles, never an empty one, so a caller needs no error
// path. An empty path returns before any file is touched.
std::string readAppVersion(const std::string& manifest_path) {
  static const std::string kUnknown = "unknown";
  if (manifest_path.empty()) return kUnknown;
  // Any read failure (missing file, a directory, an I/O error) means unknown.
  Result<std::string> content = ReadFile(manifest_path);
  if (!content.ok()) return kUnknown;
  auto members = json::DecodeObject(*content);
  if (!members.ok()) return kUnknown;
  static constexpr std::string_view kFields[] = {"app_version"};
  std::string version;
  for (const auto& m : *members) {
    // MatchField answers the position of the name in kFields, so 0 means "app_version" and
    // anything else is a member to pass over.
    if (json::MatchField(m.name, kFields) != 0) continue;
    if (json::IsNull(m.raw)) continue;  // null leaves the version as it was
    auto s = json::DecodeString(m.raw);
    if (!s.ok()) return kUnknown;  // a wrong type fails the whole manifest
    // A later member replaces an earlier one: "1.0" followed by "1.1" gives "1.1", while "1.0"
    // followed by null keeps "1.0".
    version = std::move(*s);
  }
  return version.empty() ? kUnknown : version;
}

// The text sits behind a shared pointer, so copies of the handler share one document, and it is
// const once captured, so concurrent requests only read it. A failure to compact does not stop
// registration: the error is kept in the handler and becomes the answer to each request.
ipc::Handler helpHandler(const std::string& version) {
  // Checked and compacted here, once: every answer then sends it as it is.
  auto doc = std::make_shared<std::string>();
  const Error err = json::AppendCompact(*doc, EncodeHelpDoc(version));
  return [doc = std::shared_ptr<const std::string>(std::move(doc)), err](
             const Context&, const ipc::Envelope&) -> Result<json::RawJson> {
    if (err) return err;
    return *doc;
  };
}

}  // namespace brintel::app
