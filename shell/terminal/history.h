// The statements typed at the terminal, kept in a file as the DuckDB program
// keeps them: one statement a line, the line breaks inside a statement
// written as CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

class History {
 public:
  // Reads `path` (a missing file is an empty history); later adds are
  // written back to it.
  void Load(std::string path);
  // Adds a statement unless it is blank or the same as the last one, and
  // writes the file again.
  void Add(std::string_view entry);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  void Save() const;

  std::string path_;
  std::vector<std::string> entries_;
};

// ~/.duckdb_history, or empty when there is no home folder.
std::string DefaultHistoryPath();

}  // namespace shell
