// The tools: one per DuckDB method of the help catalogue, named with "_" for
// ".", described by the catalogue, with an input schema from its parameters
// and annotations that tell the truth for the mode the program runs in. A
// call's arguments are checked against the tool and become the method's
// Call, with the mode's options added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/methods.h"
#include "base/result.h"
#include "run/args.h"

namespace brintel::mcp {

// How the program was started.
struct Mode {
  std::string database;     // the default database; empty: none (":memory:")
  bool read_write = false;  // database files open read-write
  // Calls confined to these trees (besides the client's roots, which are
  // read trees too), with or without the network.
  bool confined = false;
  std::vector<std::string> read{};
  std::vector<std::string> write{};
  bool network = false;
};

struct ToolParam {
  std::string name;
  std::string type;  // the JSON type: "string" or "array" (of strings)
  bool required = false;
  std::string description;
};

struct Tool {
  std::string name;  // "duckdb_query"
  std::string description;
  std::vector<ToolParam> params;
  const app::Method* method = nullptr;
  app::Method read_only;  // the method with -readonly after the database
  bool rows = false;      // answers rows of JSON (duckdb_query_json)
};

// One prepared call: the method to run (the mode's form of it) and its Call.
struct ToolCall {
  const app::Method* method = nullptr;
  run::Call call;
  bool opens_file = false;  // it opens a database file (not in memory)
};

class Tools {
 public:
  explicit Tools(Mode mode);

  const Mode& mode() const { return mode_; }
  const Tool* Find(std::string_view name) const;
  const std::vector<Tool>& All() const { return tools_; }

  // The result of tools/list, as compact JSON.
  const std::string& ListResult() const { return list_; }

  // Checks `arguments` (a JSON object's text, or empty) against the tool.
  // A wrong argument fails with a message that names it and says what it
  // takes. `may_write` false gives the read-only form whatever the mode: the
  // caller's authorization does not extend to writing.
  Result<ToolCall> Prepare(const Tool& tool, std::string_view arguments,
                           bool may_write = true) const;

 private:
  std::string encodeTool(const Tool& t) const;
  std::string defaultDatabase() const;

  Mode mode_;
  std::vector<Tool> tools_;
  std::string list_;
};

// For a model: the folders confined calls may read and write, and the
// network ("Files: reads only A and the client's roots; writes none; no
// network.").
std::string FoldersText(const Mode& mode);

// The database a duckdb command line names: its first argument that is
// neither an option nor an option's value; empty when there is none.
std::string DatabaseOfCommandLine(const std::vector<std::string>& args);

// True for names the program opens in memory: empty and ":memory:" (with or
// without a name after it).
bool InMemory(std::string_view database);

}  // namespace brintel::mcp
