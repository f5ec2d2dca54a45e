// The catalogue dot-commands: .tables and .databases cards, .indexes,
// .schema and .dump, with their patterns.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

// One row is one run of the program: the commands it gets and what it must give back. The rows in
// kCases are filled in by position, so their values follow the order of these fields.
struct CatalogCase {
  // Becomes the last part of the test's name, where gtest accepts letters, digits and underscores
  // and refuses a duplicate.
  const char* name;
  // They go to a single process, so earlier ones set the stage for later ones: kShop creates the
  // tables that .tables lists, and .mode list changes how the DESCRIBE after it is drawn.
  std::vector<std::string> commands;  // each run as -c, in order
  // The output of all commands together, matched byte for byte. Trailing blanks count: a heading
  // rule ends in one, and the last line of tables_tallest_first ends in 12, the width of the card
  // of other, which has ended by then.
  std::string out;
  std::string err;
  // 1 when a statement fails, as for the missing table, but 0 when a pattern matches nothing.
  int exit_code;
};

// gtest finds this through the namespace of CatalogCase when it prints a parameter. Without it, or
// with it moved to an unrelated namespace, a failure would show the raw bytes of the struct.
void PrintTo(const CatalogCase& c, std::ostream* os) { *os << c.name; }

class CatalogTest : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CatalogTest, Prints) {
  const CatalogCase& c = GetParam();
  // Each command needs its own -c, so a set-up and .tables make four arguments. The order is kept
  // because later commands depend on earlier ones.
  std::vector<std::string> args;
  for (const auto& command : c.commands) {
    args.push_back("-c");
    args.push_back(command);
  }
  // A new directory for each case keeps files of one run out of the next. No database file is
  // named among the arguments, so the tables live in memory, and the cards are headed "memory".
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(args, "", dir);
  // EXPECT and not ASSERT: when the output differs, the error text and the exit code are still
  // compared and may tell why.
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.exit_code, c.exit_code);
}

// Replaces gtest's default names, which are the bare indexes 0, 1, 2 and so on. A test thus keeps
// its name when rows are inserted before it.
std::string CaseName(const ::testing::TestParamInfo<CatalogCase>& info) { return info.param.name; }

// Two schemas, a view and two indexes. The constraints show on some cards and not on others:
// DESCRIBE prints not null for id, a primary key, while .tables gives names and types. The prices
// 2 and 3 leave .dump as 2.00 and 3.00, through DECIMAL(10,2). Both indexes belong to t1, and
// .schema main.t% prints them with it, so they are picked by their table's name yet sorted by
// their own: idx2 precedes idx_name because the byte of 2 is below that of the underscore.
const char kShop[] =
    "CREATE TABLE t1(id INTEGER PRIMARY KEY, name VARCHAR NOT NULL, price DECIMAL(10,2) "
    "DEFAULT 1.5); INSERT INTO t1 VALUES (1, 'a', 2), (2, 'b', 3); CREATE SCHEMA s; "
    "CREATE TABLE s.other(x VARCHAR UNIQUE); CREATE VIEW v AS SELECT 1 AS one; "
    "CREATE INDEX idx_name ON t1(name); CREATE INDEX idx2 ON t1(price)";
// test_one and test_v share a beginning that other lacks, so a pattern can pick two of three
// names; n_ picks test_one alone, by the "ne" of "one". The first row's string has a quote and a
// newline: .dump doubles the quote and writes concat('it''s', chr(10), 'two'), while --newlines
// leaves the break inside the literal. The NULLs come out as bare words. No name clashes with
// kShop, whose other lives in schema s, so both set-ups fit in one database.
const char kTests[] =
    "CREATE TABLE test_one(a INTEGER, s VARCHAR); "
    "INSERT INTO test_one VALUES (1, 'it''s' || chr(10) || 'two'), (NULL, NULL); "
    "CREATE TABLE other(x DOUBLE); CREATE VIEW test_v AS SELECT 1 AS one";

// The width of a heading can be checked by counting. In tables_side_by_side_names_and_types the
// cards are 17 and 15 cells wide, so each rule has 32: "memory" takes 6, the blanks beside it and
// at the ends 4, and the other 22 split into 11 and 11. Schema s gets the same 32 although its own
// card has 13, as the widest row counts for all headings. An odd remainder puts the extra dash on
// the right: the 13 cells of tables_one_empty_table leave 3 beside "memory", drawn as 1 and 2.
const CatalogCase kCases[] = {
    // DESCRIBE and SHOW of a table or view in duckbox: the card .tables draws.
    {"describe_table_card",
     {kShop, "DESCRIBE t1", "SHOW s.other"},
     "┌───────────────────────────┐\n"
     "│            t1             │\n"
     "│                           │\n"
     "│ id    integer not null    │\n"
     "│ name  varchar not null    │\n"
     "│ price decimal default 1.5 │\n"
     "└───────────────────────────┘\n"
     "┌──────────────────┐\n"
     "│      other       │\n"
     "│                  │\n"
     "│ x varchar unique │\n"
     "└──────────────────┘\n",
     "",
     0},
    // Titled as the statement spells the name.
    {"describe_view_card_titled_as_written",
     {kShop, "desc \"V\"; -- the view"},
     "┌─────────────┐\n│      V      │\n│             │\n│ one integer │\n└─────────────┘\n",
     "",
     0},
    // A query described is a card titled "Describe", unless it reads one
    // table alone; SHOW TABLES and other modes keep the ordinary result.
    {"describe_query_card_show_tables_stay_a_table",
     {"CREATE TABLE t(i INTEGER)", "DESCRIBE SELECT 1 AS x", "DESCRIBE SELECT i FROM t WHERE i > 0",
      "DESCRIBE FROM t UNION ALL FROM t", "SHOW TABLES", ".mode list", "DESCRIBE t"},
     "┌───────────┐\n│ Describe  │\n│           │\n│ x integer │\n└───────────┘\n"
     "┌───────────┐\n│     t     │\n│           │\n│ i integer │\n└───────────┘\n"
     "┌───────────┐\n│ Describe  │\n│           │\n│ i integer │\n└───────────┘\n"
     "┌─────────┐\n│  name   │\n│ varchar │\n├─────────┤\n│ t       │\n└─────────┘\n"
     "column_name|column_type|null|key|default|extra\ni|INTEGER|YES|NULL|NULL|NULL\n",
     "",
     0},
    {"describe_missing_table_fails",
     {"CREATE TABLE items(i INT)", "DESCRIBE itemz"},
     "",
     "Catalog Error: Table with name itemz does not exist!\nDid you mean \"items\"?\n\n"
     "LINE 1: DESCRIBE itemz\n                 ^\n",
     1},
    {"tables_one_empty_table",
     {"CREATE TABLE asda(i INTEGER)", ".tables"},
     " ─ memory ── \n"
     " ── main ─── \n"
     "┌───────────┐\n"
     "│   asda    │\n"
     "│           │\n"
     "│ i integer │\n"
     "│           │\n"
     "│  0 rows   │\n"
     "└───────────┘\n",
     "",
     0},
    // Name and type only; cards touch, and every heading rule is as wide as
    // the widest row of cards.
    {"tables_side_by_side_names_and_types",
     {kShop, ".tables"},
     " ─────────── memory ─────────── \n"
     " ──────────── main ──────────── \n"
     "┌───────────────┐┌─────────────┐\n"
     "│      t1       ││      v      │\n"
     "│               ││             │\n"
     "│ id    integer ││ one integer │\n"
     "│ name  varchar │└─────────────┘\n"
     "│ price decimal │\n"
     "│               │\n"
     "│    2 rows     │\n"
     "└───────────────┘\n"
     " ───────────── s ────────────── \n"
     "┌───────────┐\n"
     "│   other   │\n"
     "│           │\n"
     "│ x varchar │\n"
     "│           │\n"
     "│  0 rows   │\n"
     "└───────────┘\n",
     "",
     0},
    {"tables_part_of_name_any_case",
     {kTests, ".tables OTHER"},
     " ─ memory ─ \n"
     " ── main ── \n"
     "┌──────────┐\n"
     "│  other   │\n"
     "│          │\n"
     "│ x double │\n"
     "│          │\n"
     "│  0 rows  │\n"
     "└──────────┘\n",
     "",
     0},
    // Tallest card first; a card that has ended leaves blank cells while a
    // later one goes on, none after the last.
    {"tables_tallest_first",
     {kTests, ".tables"},
     " ─────────────── memory ─────────────── \n"
     " ──────────────── main ──────────────── \n"
     "┌───────────┐┌──────────┐┌─────────────┐\n"
     "│ test_one  ││  other   ││   test_v    │\n"
     "│           ││          ││             │\n"
     "│ a integer ││ x double ││ one integer │\n"
     "│ s varchar ││          │└─────────────┘\n"
     "│           ││  0 rows  │\n"
     "│  2 rows   │└──────────┘\n"
     "└───────────┘            \n",
     "",
     0},
    // A card goes under the first column with room below it, drawn as wide
    // as the column with each field as wide as the column's widest; columns
    // tallest first. The rules count each column as wide as its top card.
    {"tables_stacked_in_columns",
     {"CREATE TABLE a(c1 INT, c2 INT, c3 INT, c4 INT, c5 INT, c6 INT); CREATE VIEW b AS SELECT 1 "
      "AS long_column_name, 2 AS y, 3 AS z; CREATE VIEW c AS SELECT [1] AS l; CREATE TABLE d(x "
      "INT, y INT)",
      ".tables"},
     " ────────────────────── memory ─────────────────────── \n"
     " ─────────────────────── main ──────────────────────── \n"
     "┌────────────┐┌────────────────────────────┐┌───────────┐\n"
     "│     a      ││             b              ││     d     │\n"
     "│            ││                            ││           │\n"
     "│ c1 integer ││ long_column_name integer   ││ x integer │\n"
     "│ c2 integer ││ y                integer   ││ y integer │\n"
     "│ c3 integer ││ z                integer   ││           │\n"
     "│ c4 integer │└────────────────────────────┘│  0 rows   │\n"
     "│ c5 integer │┌────────────────────────────┐└───────────┘\n"
     "│ c6 integer ││             c              │\n"
     "│            ││                            │\n"
     "│   0 rows   ││ l                integer[] │\n"
     "└────────────┘└────────────────────────────┘\n",
     "",
     0},
    // A row is led by the first card not yet shown; cards after it are
    // placed again in later rows, as DuckDB shows them.
    {"tables_card_beside_each_row",
     {"CREATE TABLE a_table_with_a_name_long_enough_to_fill_half(c1 INT, c2 INT, c3 INT); CREATE "
      "TABLE b_table_with_a_name_long_enough_to_fill_half(c1 INT, c2 INT); CREATE TABLE e(x INT)",
      ".maxwidth 80", ".tables"},
     " ───────────────────────── memory ────────────────────────── \n"
     " ────────────────────────── main ─────────────────────────── \n"
     "┌──────────────────────────────────────────────┐┌───────────┐\n"
     "│ a_table_with_a_name_long_enough_to_fill_half ││     e     │\n"
     "│                                              ││           │\n"
     "│ c1                                   integer ││ x integer │\n"
     "│ c2                                   integer ││           │\n"
     "│ c3                                   integer ││  0 rows   │\n"
     "│                                              │└───────────┘\n"
     "│                    0 rows                    │\n"
     "└──────────────────────────────────────────────┘\n"
     "┌──────────────────────────────────────────────┐┌───────────┐\n"
     "│ b_table_with_a_name_long_enough_to_fill_half ││     e     │\n"
     "│                                              ││           │\n"
     "│ c1                                   integer ││ x integer │\n"
     "│ c2                                   integer ││           │\n"
     "│                                              ││  0 rows   │\n"
     "│                    0 rows                    │└───────────┘\n"
     "└──────────────────────────────────────────────┘\n",
     "",
     0},
    // Over 20 columns go side by side, row by row.
    {"tables_many_columns_side_by_side",
     {"CREATE TABLE wide(c1 INT, c2 INT, c3 INT, c4 INT, c5 INT, c6 INT, c7 INT, c8 INT, c9 INT, "
      "c10 INT, c11 INT, c12 INT, c13 INT, c14 INT, c15 INT, c16 INT, c17 INT, c18 INT, c19 INT, "
      "c20 INT, c21 VARCHAR)",
      ".tables"},
     " ────────── memory ────────── \n"
     " ─────────── main ─────────── \n"
     "┌────────────────────────────┐\n"
     "│            wide            │\n"
     "│                            │\n"
     "│ c1  integer    c2  integer │\n"
     "│ c3  integer    c4  integer │\n"
     "│ c5  integer    c6  integer │\n"
     "│ c7  integer    c8  integer │\n"
     "│ c9  integer    c10 integer │\n"
     "│ c11 integer    c12 integer │\n"
     "│ c13 integer    c14 integer │\n"
     "│ c15 integer    c16 integer │\n"
     "│ c17 integer    c18 integer │\n"
     "│ c19 integer    c20 integer │\n"
     "│ c21 varchar                │\n"
     "│                            │\n"
     "│           0 rows           │\n"
     "└────────────────────────────┘\n",
     "",
     0},
    // Within a width limit types give way first (to five cells), then names.
    {"cards_within_max_width",
     {".maxwidth 80",
      "CREATE TABLE t(i INT, "
      "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn INT, s "
      "STRUCT(nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn INT))",
      ".tables", "DESCRIBE t"},
     " ─────────────────────────────────── memory ─────────────────────────────────── \n"
     " ──────────────────────────────────── main ──────────────────────────────────── \n"
     "┌──────────────────────────────────────────────────────────────────────────────┐\n"
     "│                                      t                                       │\n"
     "│                                                                              │\n"
     "│ i                                                                      inte… │\n"
     "│ nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn… inte… │\n"
     "│ s                                                                      stru… │\n"
     "│                                                                              │\n"
     "│                                    0 rows                                    │\n"
     "└──────────────────────────────────────────────────────────────────────────────┘\n"
     "┌──────────────────────────────────────────────────────────────────────────────┐\n"
     "│                                      t                                       │\n"
     "│                                                                              │\n"
     "│ i                                                                      inte… │\n"
     "│ nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn… inte… │\n"
     "│ s                                                                      stru… │\n"
     "└──────────────────────────────────────────────────────────────────────────────┘\n",
     "",
     0},
    // Counts that round to a million or more are said in words.
    {"tables_rows_in_words",
     {"CREATE TABLE big AS SELECT range AS a, range AS b FROM range(1500000)",
      "CREATE TABLE almost AS FROM range(995000)", "CREATE SCHEMA s",
      "CREATE TABLE s.under AS FROM range(994999)", ".tables"},
     " ──────────────── memory ──────────────── \n"
     " ───────────────── main ───────────────── \n"
     "┌───────────────────┐┌───────────────────┐\n"
     "│        big        ││      almost       │\n"
     "│                   ││                   │\n"
     "│ a          bigint ││ range      bigint │\n"
     "│ b          bigint ││                   │\n"
     "│                   ││ 1.00 million rows │\n"
     "│ 1.50 million rows │└───────────────────┘\n"
     "└───────────────────┘\n"
     " ────────────────── s ─────────────────── \n"
     "┌──────────────┐\n"
     "│    under     │\n"
     "│              │\n"
     "│ range bigint │\n"
     "│              │\n"
     "│ 994999 rows  │\n"
     "└──────────────┘\n",
     "",
     0},
    {"tables_schema_dot_name",
     {kTests, ".tables main.test"},
     " ───────── memory ───────── \n"
     " ────────── main ────────── \n"
     "┌───────────┐┌─────────────┐\n"
     "│ test_one  ││   test_v    │\n"
     "│           ││             │\n"
     "│ a integer ││ one integer │\n"
     "│ s varchar │└─────────────┘\n"
     "│           │\n"
     "│  2 rows   │\n"
     "└───────────┘\n",
     "",
     0},
    // A pattern is LIKE inside the table's name alone: "ai" of "main"
    // matches nothing.
    {"tables_pattern_inside_the_name",
     {kTests, ".tables n_", ".tables ai"},
     " ─ memory ── \n"
     " ── main ─── \n"
     "┌───────────┐\n"
     "│ test_one  │\n"
     "│           │\n"
     "│ a integer │\n"
     "│ s varchar │\n"
     "│           │\n"
     "│  2 rows   │\n"
     "└───────────┘\n",
     "",
     0},
    {"tables_nothing_matches", {kTests, ".tables nomatch"}, "", "", 0},
    {"databases",
     {".databases"},
     "┌─────────────────┐\n"
     "│    databases    │\n"
     "│                 │\n"
     "│ memory (memory) │\n"
     "└─────────────────┘\n",
     "",
     0},
    {"indexes", {kShop, ".indexes"}, "idx2      idx_name\n", "", 0},
    {"indexes_of_a_table", {kShop, ".indexes s%"}, "", "", 0},
    // Ordered by the object's name (an index's own), byte by byte.
    {"schema_ordered_by_name",
     {"CREATE TABLE zeta(i INT); CREATE VIEW beta AS SELECT 1 AS x; CREATE TABLE alpha(s VARCHAR); "
      "CREATE INDEX aaa ON zeta(i); CREATE TABLE Beta2(i INT)",
      ".schema"},
     "CREATE TABLE Beta2(i INTEGER);\n"
     "CREATE INDEX aaa ON zeta(i);\n"
     "CREATE TABLE alpha(s VARCHAR);\n"
     "CREATE VIEW beta AS SELECT 1 AS x;\n"
     "CREATE TABLE zeta(i INTEGER);\n",
     "",
     0},
    {"schema_glob",
     {kTests, ".schema tes*"},
     "CREATE TABLE test_one(a INTEGER, s VARCHAR);\nCREATE VIEW test_v AS SELECT 1 AS one;\n",
     "",
     0},
    {"schema_like_with_escape",
     {kTests, ".schema test\\_%"},
     "CREATE TABLE test_one(a INTEGER, s VARCHAR);\nCREATE VIEW test_v AS SELECT 1 AS one;\n",
     "",
     0},
    {"schema_indent",
     {kTests, ".schema --indent test_one"},
     "CREATE TABLE test_one(a INTEGER, s VARCHAR);;\n",
     "",
     0},
    {"schema_indent_breaks_a_long_statement",
     {"CREATE TABLE t(aaaaaaaaaaaaaaaa INT, bbbbbbbbbbbbbbbbbbbb VARCHAR DEFAULT 'x,y', "
      "c DECIMAL(5,2))",
      ".schema -indent"},
     "CREATE TABLE t(\n  aaaaaaaaaaaaaaaa INTEGER,\n  bbbbbbbbbbbbbbbbbbbb VARCHAR "
     "DEFAULT('x,y'),\n  c DECIMAL(5,2)\n);;\n",
     "",
     0},
    {"schema_dotted_pattern_is_schema_and_name",
     {kShop, ".schema s.other", ".schema main.t%", ".schema s.t1"},
     "CREATE TABLE s.other(x VARCHAR UNIQUE);\nCREATE INDEX idx2 ON t1(price);\n"
     "CREATE INDEX idx_name ON t1(\"name\");\nCREATE TABLE t1(id INTEGER PRIMARY KEY, \"name\" "
     "VARCHAR NOT NULL, price DECIMAL(10,2) DEFAULT(1.5));\n",
     "",
     0},
    {"dump",
     {kShop, ".dump"},
     "BEGIN TRANSACTION;\n"
     "CREATE SCHEMA IF NOT EXISTS s;;\n"
     "CREATE TABLE t1(id INTEGER PRIMARY KEY, \"name\" VARCHAR NOT NULL, price DECIMAL(10,2) "
     "DEFAULT(1.5));;\n"
     "INSERT INTO main.t1 VALUES(1,'a',2.00);\n"
     "INSERT INTO main.t1 VALUES(2,'b',3.00);\n"
     "CREATE TABLE s.other(x VARCHAR UNIQUE);;\n"
     "CREATE VIEW v AS SELECT 1 AS one;;\n"
     "CREATE INDEX idx2 ON t1(price);;\n"
     "CREATE INDEX idx_name ON t1(\"name\");;\n"
     "COMMIT;\n",
     "",
     0},
    {"dump_like_strings",
     {kTests, ".dump test%"},
     "BEGIN TRANSACTION;\n"
     "CREATE TABLE test_one(a INTEGER, s VARCHAR);;\n"
     "INSERT INTO main.test_one VALUES(1,concat('it''s', chr(10), 'two'));\n"
     "INSERT INTO main.test_one VALUES(NULL,NULL);\n"
     "CREATE VIEW test_v AS SELECT 1 AS one;;\n"
     "COMMIT;\n",
     "",
     0},
    {"dump_newlines",
     {kTests, ".dump --newlines test_one"},
     "BEGIN TRANSACTION;\n"
     "CREATE TABLE test_one(a INTEGER, s VARCHAR);;\n"
     "INSERT INTO main.test_one VALUES(1,'it''s\ntwo');\n"
     "INSERT INTO main.test_one VALUES(NULL,NULL);\n"
     "COMMIT;\n",
     "",
     0},
};
// Makes one test for each row, named like Catalog/CatalogTest.Prints/dump, which --gtest_filter
// can select. A new case needs no more than a new row in kCases.
INSTANTIATE_TEST_SUITE_P(Catalog, CatalogTest, ::testing::ValuesIn(kCases), CaseName);

// The databases card spells a path as a type: in lower case.
TEST(CatalogDatabases, PathInLowerCase) {
  // The directory is part of the expected text and changes from run to run, so the card is
  // computed from the length of the path instead of being written out.
  std::string dir = MakeTempDir();
  // The file is attached by a relative name, yet the card shows the full path under dir.
  Outcome got = RunDuckdb({"-c", "ATTACH 'Mixed Case.db' AS mc", "-c", ".databases"}, "", dir);
  std::string path = dir + "/mixed case.db";
  // The directory's own name may have capitals too, so the whole path is folded. The cast matters
  // because tolower is undefined for a negative char other than EOF.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rule;
  // The widest line is that of mc: a name column of 6 cells, as wide as "memory", a blank, then
  // the path, which makes path + 7. A blank inside each border brings the rule to path + 9. The
  // dash takes three bytes in UTF-8, so it is appended piece by piece; the string constructor that
  // repeats a char cannot make it.
  for (size_t i = 0; i < path.size() + 9; i++) rule += "─";
  // "memory (memory)" has 15 cells, so path + 7 - 15 leaves path - 8 to fill. The subtraction is
  // unsigned, and the 14 bytes of "/mixed case.db" alone keep it from wrapping.
  std::string pad(path.size() - 8, ' ');
  // The title has 9 cells, which leaves path - 2 around it. The two halves add up to that for even
  // and odd lengths: 40 gives 19 and 19, 41 gives 19 and 20, with the odd cell on the right.
  // Lengths are counted in bytes, which equal cells as long as the path is ASCII. The line of
  // memory stands above that of mc although mc would sort first by name.
  EXPECT_EQ(got.out, "┌" + rule + "┐\n" + "│ " + std::string((path.size() - 2) / 2, ' ') +
                         "databases" + std::string((path.size() - 1) / 2, ' ') + " │\n" + "│ " +
                         std::string(path.size() + 7, ' ') + " │\n" + "│ memory (memory)" + pad +
                         " │\n" + "│ mc     " + path + " │\n" + "└" + rule + "┘\n");
  EXPECT_EQ(got.exit_code, 0) << got.err;
}

// What .dump writes reads back as the same database.
TEST(CatalogDump, ReadsBack) {
  std::string dir = MakeTempDir();
  // Both set-ups go into one database, so the dump has to carry two schemas, views, indexes,
  // constraints, NULLs and a string with a newline.
  Outcome dump = RunDuckdb({"-c", kShop, "-c", kTests, "-c", ".dump"}, "", dir);
  // ASSERT ends the test here, since replaying the dump of a failed run would tell nothing.
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  WriteFile(dir, "dump.sql", dump.out);
  // The second process begins with an empty database in memory, so what its own .dump prints came
  // from the file. The file must therefore create things before their use: in the dump case above,
  // schema s precedes s.other, and the tables precede the view and the indexes. The doubled
  // semicolons have to read back without an error.
  Outcome again = RunDuckdb({"-c", ".read " + dir + "/dump.sql", "-c", ".dump"}, "", dir);
  // A statement that fails during the replay reports here, so the cause is printed ahead of any
  // difference in the output.
  EXPECT_EQ(again.err, "");
  // Equal text requires the same order of objects and rows as well as the same contents.
  EXPECT_EQ(again.out, dump.out);
}

}  // namespace
}  // namespace shell_test
