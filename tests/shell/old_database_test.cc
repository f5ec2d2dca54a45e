// Database files written by an older engine (tests/shell/fixtures, made by
// engine_1_5_4.sql) open, read, take writes and checkpoint with the engine
// the program is built on.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

// The rows are ordered and the time is converted to UTC, so the output depends neither on storage
// order nor on the machine's time zone. hex makes the blob readable as text.
const char kRead[] =
    "SELECT id, name, born, seen AT TIME ZONE 'UTC', balance, feeling, tags, home, extra, token, "
    "hex(photo) FROM people ORDER BY id;"
    "SELECT bucket, n FROM fizz_count ORDER BY bucket;"
    "SELECT count(*), sum(n), sum(half), sum(big), max(after), count(*) FILTER (fizz) "
    "FROM readings;"
    "SELECT name FROM people WHERE name = 'Cé';";

// The parts check each other: the seven buckets add up to 1000, the same as the filtered count,
// and 0 to 2999 sum to 4498500. The third person's line ends in a bare bar because that photo is
// empty, not NULL.
const char kReadOut[] =
    "100|Ada|1815-12-10|2024-01-02 03:04:05|1234.500|happy|[math, engines]|"
    "{'city': London, 'zip': 1}|{x=1.5}|00000000-0000-0000-0000-000000000001|4142\n"
    "101|Bob|NULL|NULL|-0.001|sad|[]|NULL|{}|NULL|NULL\n"
    "102|Cé|2000-02-29|1999-12-31 23:59:59.999999|99999999999999.999|ok|[NULL, x]|"
    "{'city': NULL, 'zip': 75001}|{a=-2.25, b=0.0}|ffffffff-ffff-ffff-ffff-ffffffffffff|\n"
    "0|143\n1|143\n2|143\n3|143\n4|142\n5|143\n6|143\n"
    "3000|4498500|2249250.0|4498500000000000000|49:59:00|1000\n"
    "Cé\n";

class OldDatabaseTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Works on a copy, since the test writes to the database and the fixture must stay as the older
  // engine left it.
  void SetUp() override {
    dir_ = MakeTempDir();
    db_ = dir_ + "/old.duckdb";
    fs::copy_file(fs::path(BRINTEL_SOURCE_DIR) / "tests/shell/fixtures" / GetParam(), db_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every call is a new process that opens the file afresh, so a later call sees only what an
  // earlier one stored.
  Outcome Run(const std::string& sql) {
    return RunDuckdb({"-list", "-noheader", db_, "-c", sql}, "", dir_);
  }

  std::string dir_;
  std::string db_;
};

// The read-only pass comes first because kReadOut describes the file before the inserts.
TEST_P(OldDatabaseTest, ReadsWritesAndCheckpoints) {
  Outcome read_only = RunDuckdb({"-list", "-noheader", "-readonly", db_, "-c", kRead}, "", dir_);
  EXPECT_EQ(read_only.err, "");
  EXPECT_EQ(read_only.out, kReadOut);
  EXPECT_EQ(read_only.exit_code, 0);

  // The sequence goes on from where the old engine left it, and the primary
  // key's index still refuses a duplicate.
  Outcome write =
      Run("INSERT INTO people (name, feeling) VALUES ('Dee', 'ok');"
          "INSERT INTO readings SELECT 3000, 1500.0, 4, true, INTERVAL 1 HOUR, 0;"
          "CHECKPOINT;"
          "INSERT INTO people (id, name) VALUES (100, 'again');");
  EXPECT_EQ(write.out, "");
  // Only the start of the message is compared, leaving its remaining wording free. The duplicate
  // comes last in the batch, after the checkpoint, so its failure can't hold back the good
  // inserts.
  EXPECT_EQ(write.err.rfind("Constraint Error: Duplicate key \"id: 100\"", 0), 0u) << write.err;
  EXPECT_EQ(write.exit_code, 1);

  Outcome reopened =
      Run("SELECT id, name, feeling FROM people WHERE id > 102;"
          "SELECT count(*), max(after) FROM readings;"
          "SELECT bucket, n FROM fizz_count WHERE bucket = 4;"
          "SELECT name FROM people WHERE name = 'Dee';");
  EXPECT_EQ(reopened.err, "");
  // The new id follows 102, the count rises from 3000 to 3001, and bucket 4 goes from 142 to 143.
  // The longest interval is unchanged, as the added one is just an hour.
  EXPECT_EQ(reopened.out, "103|Dee|ok\n3001|49:59:00\n4|143\nDee\n");
  EXPECT_EQ(reopened.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Engine154, OldDatabaseTest,
                         ::testing::Values("engine_1_5_4.duckdb", "engine_1_5_4_latest.duckdb"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           // Names go by position, so the files' order matters, and a third file
                           // would need a name of its own because GoogleTest rejects duplicates.
                           return std::string(param_info.index == 0 ? "DefaultStorage"
                                                                    : "LatestStorage");
                         });

}  // namespace
}  // namespace shell_test
