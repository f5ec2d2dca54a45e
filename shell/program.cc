/*
 * Runs the program from command line to exit status. RunProgram parses the arguments and ends
 * early on a bad command line or a help request; otherwise Run opens the database, runs the init
 * file, applies the steps in order and then reads SQL from a single source. A pre-opened database
 * is handed to Open, or closed on the paths that never get there.
 */
#include "program.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "help.h"
#include "options.h"
#include "shell.h"

namespace shell {
namespace {

void WriteAll(int fd, const std::string& text) {
  // write may take fewer bytes than offered, so `done` marks where the next call resumes.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Applies one setting option, or runs a -cmd; false on failure.
bool ApplyStep(shell::Shell& sh, const shell::Step& step) {
  if (step.option == "cmd") return sh.Execute(step.value);
  shell::Settings& s = sh.settings();
  // Every name in ModeTable() works as an option here, so a new mode needs no branch of its own.
  // An option matching nothing below changes nothing and still returns true.
  if (auto mode = shell::ModeByName(step.option)) {
    s.SetModeFromOption(*mode);
  } else if (step.option == "bail") {
    sh.set_bail(true);
  } else if (step.option == "echo") {
    sh.set_echo(true);
  } else if (step.option == "header") {
    s.headers = true;
  } else if (step.option == "noheader") {
    s.headers = false;
  } else if (step.option == "separator") {
    s.column_separator = step.value;
  } else if (step.option == "newline") {
    s.row_separator = step.value;
  } else if (step.option == "nullvalue") {
    s.null_value = step.value;
  }
  return true;
}

int Run(const shell::Invocation& inv, duckdb_database preopened) {
  shell::Shell sh;
  if (inv.version) {
    std::string error;
    if (!sh.Open(":memory:", false, &error, preopened)) {
      WriteAll(2, "Error: " + error + "\n");
      return 1;
    }
    WriteAll(1, sh.VersionLine() + "\n");
    return 0;
  }
  std::string error;
  if (!sh.Open(inv.database, inv.read_only, &error, preopened)) {
    std::string first_line = error.substr(0, error.find('\n'));
    WriteAll(2, "Error: unable to open database \"" + inv.database + "\": " + first_line + "\n");
    return 1;
  }
  if (!inv.init_file.empty()) sh.RunFile(inv.init_file);
  // ApplyStep's result is not used: a failed step ends the loop only if the shell then reports
  // stopped().
  for (const auto& step : inv.steps) {
    if (sh.stopped()) break;
    ApplyStep(sh, step);
  }
  // SQL from the command line wins over a script file, and either one keeps standard input from
  // being read.
  if (!inv.sql.empty()) {
    for (const auto& sql : inv.sql) {
      if (sh.stopped()) break;
      sh.Execute(sql);
    }
  } else if (inv.has_script_file) {
    if (!sh.stopped()) sh.RunFile(inv.script_file);
  } else if (!inv.no_stdin && !sh.stopped()) {
    sh.RunStream(stdin);
  }
  sh.FinishOutput();
  // Read after FinishOutput, so a failure recorded while finishing counts too.
  return sh.failed() ? 1 : 0;
}

// The pre-opened database of a run that never opens one.
void CloseUnused(duckdb_database db) {
  if (db) duckdb_close(&db);
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
  // A closed pipe shows up as a failed write, reported like any other error.
  signal(SIGPIPE, SIG_IGN);
  shell::Invocation inv;
  std::string error;
  if (!shell::ParseCommandLine(argc, argv, &inv, &error)) {
    CloseUnused(hooks.preopened);
    WriteAll(2, "Error: " + error + "\n" + shell::HelpText());
    return 1;
  }
  if (inv.help) {
    CloseUnused(hooks.preopened);
    WriteAll(1, shell::HelpText());
    return 0;
  }
  return Run(inv, hooks.preopened);
}

}  // namespace shell
