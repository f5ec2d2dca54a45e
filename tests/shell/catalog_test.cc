// The catalogue dot-commands: .tables and .databases cards, .indexes,
// .schema and .dump, with their patterns.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

struct CatalogCase {
  const char* name;
  std::vector<std::string> commands;  // each run as -c, in order
  std::string out;
  std::string err;
  int exit_code;
};

void PrintTo(const CatalogCase& c, std::ostream* os) { *os << c.name; }

class CatalogTest : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CatalogTest, Prints) {
  const CatalogCase& c = GetParam();
  std::vector<std::string> args;
  for (const auto& command : c.commands) {
    args.push_back("-c");
    args.push_back(command);
  }
  std::string dir = MakeTempDir();
  Outcome got = RunDuckdb(args, "", dir);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.exit_code, c.exit_code);
}

std::string CaseName(const ::testing::TestParamInfo<CatalogCase>& info) { return info.param.name; }

const char kShop[] =
    "CREATE TABLE t1(id INTEGER PRIMARY KEY, name VARCHAR NOT NULL, price DECIMAL(10,2) "
    "DEFAULT 1.5); INSERT INTO t1 VALUES (1, 'a', 2), (2, 'b', 3); CREATE SCHEMA s; "
    "CREATE TABLE s.other(x VARCHAR UNIQUE); CREATE VIEW v AS SELECT 1 AS one; "
    "CREATE INDEX idx_name ON t1(name); CREATE INDEX idx2 ON t1(price)";
const char kTests[] =
    "CREATE TABLE test_one(a INTEGER, s VARCHAR); "
    "INSERT INTO test_one VALUES (1, 'it''s' || chr(10) || 'two'), (NULL, NULL); "
    "CREATE TABLE other(x DOUBLE); CREATE VIEW test_v AS SELECT 1 AS one";

const CatalogCase kCases[] = {
    // DESCRIBE and SHOW of a table or view in duckbox: the card .tables draws.
    {"describe_table_card",
     {kShop, "DESCRIBE t1", "SHOW s.other"},
     "┌───────────────────────────────┐\n"
     "│              t1               │\n"
     "│                               │\n"
     "│ id    integer not null unique │\n"
     "│ name  varchar not null        │\n"
     "│ price decimal default 1.5     │\n"
     "│                               │\n"
     "│            2 rows             │\n"
     "└───────────────────────────────┘\n"
     "┌──────────────────┐\n"
     "│      other       │\n"
     "│                  │\n"
     "│ x varchar unique │\n"
     "│                  │\n"
     "│      0 rows      │\n"
     "└──────────────────┘\n",
     "",
     0},
    {"describe_view_card_has_no_count",
     {kShop, "desc \"V\"; -- the view"},
     "┌─────────────┐\n│      v      │\n│             │\n│ one integer │\n└─────────────┘\n",
     "",
     0},
    // Only a plain name gets the card: a query, SHOW TABLES and other modes
    // keep the ordinary result.
    {"describe_query_and_show_tables_stay_tables",
     {"CREATE TABLE t(i INTEGER)", "DESCRIBE SELECT 1 AS x", "SHOW TABLES", ".mode list",
      "DESCRIBE t"},
     "┌─────────────┬─────────────┬─────────┬─────────┬─────────┬─────────┐\n"
     "│ column_name │ column_type │  null   │   key   │ default │  extra  │\n"
     "│   varchar   │   varchar   │ varchar │ varchar │ varchar │ varchar │\n"
     "├─────────────┼─────────────┼─────────┼─────────┼─────────┼─────────┤\n"
     "│ x           │ INTEGER     │ YES     │ NULL    │ NULL    │ NULL    │\n"
     "└─────────────┴─────────────┴─────────┴─────────┴─────────┴─────────┘\n"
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
    {"tables_side_by_side_with_constraints",
     {kShop, ".tables"},
     " ─────────────────── memory ──────────────────── \n"
     " ──────────────────── main ───────────────────── \n"
     "┌───────────────────────────────┐ ┌─────────────┐\n"
     "│              t1               │ │      v      │\n"
     "│                               │ │             │\n"
     "│ id    integer not null unique │ │ one integer │\n"
     "│ name  varchar not null        │ └─────────────┘\n"
     "│ price decimal default 1.5     │\n"
     "│                               │\n"
     "│            2 rows             │\n"
     "└───────────────────────────────┘\n"
     " ─────── s ──────── \n"
     "┌──────────────────┐\n"
     "│      other       │\n"
     "│                  │\n"
     "│ x varchar unique │\n"
     "│                  │\n"
     "│      0 rows      │\n"
     "└──────────────────┘\n",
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
    {"tables_schema_dot_name_widest_first",
     {kTests, ".tables main.test"},
     " ───────── memory ────────── \n"
     " ────────── main ─────────── \n"
     "┌─────────────┐ ┌───────────┐\n"
     "│   test_v    │ │ test_one  │\n"
     "│             │ │           │\n"
     "│ one integer │ │ a integer │\n"
     "└─────────────┘ │ s varchar │\n"
     "                │           │\n"
     "                │  2 rows   │\n"
     "                └───────────┘\n",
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
    {"schema_dotted_pattern", {".schema a.b"}, "", "Error: querying schema information\n", 1},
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
INSTANTIATE_TEST_SUITE_P(Catalog, CatalogTest, ::testing::ValuesIn(kCases), CaseName);

// What .dump writes reads back as the same database.
TEST(CatalogDump, ReadsBack) {
  std::string dir = MakeTempDir();
  Outcome dump = RunDuckdb({"-c", kShop, "-c", kTests, "-c", ".dump"}, "", dir);
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  WriteFile(dir, "dump.sql", dump.out);
  Outcome again = RunDuckdb({"-c", ".read " + dir + "/dump.sql", "-c", ".dump"}, "", dir);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, dump.out);
}

}  // namespace
}  // namespace shell_test
