/*
 * Holds the usage and dot-command texts as raw string literals, returned as they stand. HelpText
 * ends by calling DotCommandHelp, so the dot-command list exists once and serves both texts.
 */
#include "help.h"

namespace shell {

// Line breaks and spacing in the literal are printed exactly as typed. Descriptions begin after 25
// characters, here and in HelpText, and continuation lines are indented to match. The text starts
// right after the opening parenthesis, which avoids a blank first line, and it must not contain a
// closing parenthesis followed by a double quote, because that pair ends the literal. Double
// quotes elsewhere need no escaping.
std::string DotCommandHelp() {
  return R"(Dot-commands (at the start of a line, outside a statement):
  .bail on|off           Stop at the first error
  .echo on|off           Print each command before running it
  .exit, .quit           Stop reading input and exit
  .headers on|off        Print column names
  .help                  Show this list
  .import FILE TABLE     Load a CSV file into TABLE (created when missing)
  .mode MODE             Output mode: box, table, markdown, csv, json, jsonlines,
                         line, list, tabs, html, ascii
  .nullvalue TEXT        Text printed for NULL
  .once FILE             Send the next command's output to FILE
  .output [FILE]         Send output to FILE, or back to standard output
  .print TEXT...         Print TEXT
  .read FILE             Run the SQL and dot-commands in FILE
  .schema [PATTERN]      CREATE statements of tables, views and indexes
                         whose table name matches the LIKE pattern
  .separator COL [ROW]   Column and row separators of list, csv, tabs, ascii
  .tables [PATTERN]      Names of tables and views matching the LIKE pattern
  .timer on|off          Print the run time of each statement
)";
}

// The wording is not generated from the tables in options.cc, so a change to an option there has
// to be repeated here by hand. The blank line before the closing parenthesis separates the options
// from the dot-commands appended to them. The text for -init sets it apart from the options
// processed in order; the parser likewise stores it in its own field, not among the steps.
std::string HelpText() {
  return R"(Usage: duckdb [DATABASE] [OPTIONS]
DATABASE is a file (created when missing) or :memory: (the default).
Without -c, -f or -no-stdin, SQL statements ending in ';' and dot-commands
are read from standard input. Options are processed in order.

Options:
  -ascii                 Output mode ascii (unit and record separators)
  -bail                  Stop at the first error
  -box                   Output mode box (the default)
  -c SQL                 Run SQL (statements separated by ';') and exit
  -cmd COMMAND           Run SQL or a dot-command first; repeatable
  -csv                   Output mode csv
  -echo                  Print each command before running it
  -f FILE                Run the SQL and dot-commands in FILE and exit
  -header                Print column names (the default)
  -help                  Show this text
  -html                  Output mode html
  -init FILE             Run FILE before anything else
  -json                  Output mode json (an array of row objects)
  -jsonlines             Output mode jsonlines (one object per line)
  -line                  Output mode line (one "name = value" per line)
  -list                  Output mode list (cells joined by '|')
  -markdown              Output mode markdown (GitHub-flavoured table)
  -newline SEP           Row separator of list-like modes
  -no-stdin              Exit after the options instead of reading input
  -noheader              Do not print column names
  -nullvalue TEXT        Text printed for NULL
  -readonly              Open the database read-only
  -separator SEP         Column separator of list-like modes
  -table                 Output mode table (ASCII borders)
  -tabs                  Output mode tabs
  -version               Show the engine version and exit

)" + DotCommandHelp();
}

}  // namespace shell
