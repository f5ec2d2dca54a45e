/*
 * Keeps statements in memory, oldest first, and mirrors them to a text file. Load sets the path
 * and replaces the entries, so it comes before Add, which rewrites the whole file through Save.
 * With an empty path the history lives in memory only.
 */
#include "terminal/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

// The most statements kept; older ones are dropped first.
constexpr size_t kMaxEntries = 1000;

}  // namespace

void History::Load(std::string path) {
  path_ = std::move(path);
  entries_.clear();
  if (path_.empty()) return;
  FILE* in = fopen(path_.c_str(), "re");
  if (!in) return;
  std::string entry, line;
  int c;
  bool more = true;
  while (more) {
    c = getc(in);
    if (c != EOF && c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    more = c != EOF;
    if (c == EOF && line.empty()) break;
    // A line ending in CR goes on in the next one: one statement of several lines.
    entry += line;
    line.clear();
    if (!entry.empty() && entry.back() == '\r' && more) {
      entry.back() = '\n';
      continue;
    }
    if (!entry.empty()) entries_.push_back(entry);
    entry.clear();
  }
  fclose(in);
  // Trims memory only; the file keeps its older statements until an Add saves.
  if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin(), entries_.end() - kMaxEntries);
}

void History::Add(std::string_view entry) {
  if (entry.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  if (!entries_.empty() && entries_.back() == entry) return;
  entries_.emplace_back(entry);
  // One erase is enough, since Load and Add both leave at most kMaxEntries.
  if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
  Save();
}

void History::Save() const {
  if (path_.empty()) return;
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text;
  for (const std::string& entry : entries_) {
    for (char c : entry) {
      // A statement "a", line break, "b" goes out as a CR LF b LF, which Load joins again.
      if (c == '\n') text += '\r';
      text += c;
    }
    text += '\n';
  }
  size_t done = 0;
  // write may take only part of the text, so the rest is sent from `done`.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string DefaultHistoryPath() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset, and the user's password entry is tried instead.
  if (!home || !*home) {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || !*home) return "";
  return std::string(home) + "/.duckdb_history";
}

}  // namespace shell
