// The hand-written declarations in engine_api.h, confirmed by the engine:
// the type ids it reports, and the layouts the program reads cells through.
#include "engine/engine_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/vector_data.h"
#include "values/cell_text.h"

namespace {

// Checks the program's own view of the DuckDB C API against a live in-memory engine, so a wrong
// enum value or struct layout fails here instead of misreading data. The fixture gives each test a
// fresh database and connection. Tests of result data go through Query, which must come before
// Column, because Column reads from the chunk that Query fetched. Other tests use the connection
// directly and keep their own handles. Whatever is left in the fixture's members is released in
// TearDown.
class EngineApiTest : public ::testing::Test {
 protected:
  // A null path opens an in-memory database, so tests share no data. Zeroing result_ gives
  // TearDown a well-defined struct to destroy even when a test runs no query.
  void SetUp() override {
    ASSERT_EQ(duckdb_open_ext(nullptr, &db_, nullptr, nullptr), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(db_, &conn_), DuckDBSuccess);
    std::memset(&result_, 0, sizeof result_);
  }
  void TearDown() override {
    // chunk_ stays null in tests that never call Query. Release runs from the innermost object
    // outward: chunk, result, connection, then database.
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
    duckdb_destroy_result(&result_);
    duckdb_disconnect(&conn_);
    duckdb_close(&db_);
  }
  // Runs `sql` and fetches its first chunk.
  void Query(const char* sql) {
    // The engine's error text is read from result_, which is filled in even when the query fails.
    ASSERT_EQ(duckdb_query(conn_, sql, &result_), DuckDBSuccess) << duckdb_result_error(&result_);
    chunk_ = duckdb_fetch_chunk(result_);
    ASSERT_NE(chunk_, nullptr);
  }
  // The vector belongs to chunk_, so it is valid until TearDown destroys the chunk and must not be
  // freed by the caller.
  duckdb_vector Column(idx_t i) { return duckdb_data_chunk_get_vector(chunk_, i); }

  duckdb_database db_ = nullptr;
  duckdb_connection conn_ = nullptr;
  duckdb_result result_;
  duckdb_data_chunk chunk_ = nullptr;
};

TEST_F(EngineApiTest, TypeIdsMatchTheEngine) {
  struct {
    const char* expr;
    duckdb_type id;
  } cases[] = {
      {"true", DUCKDB_TYPE_BOOLEAN},
      {"1::TINYINT", DUCKDB_TYPE_TINYINT},
      {"1::SMALLINT", DUCKDB_TYPE_SMALLINT},
      {"1::INTEGER", DUCKDB_TYPE_INTEGER},
      {"1::BIGINT", DUCKDB_TYPE_BIGINT},
      {"1::UTINYINT", DUCKDB_TYPE_UTINYINT},
      {"1::USMALLINT", DUCKDB_TYPE_USMALLINT},
      {"1::UINTEGER", DUCKDB_TYPE_UINTEGER},
      {"1::UBIGINT", DUCKDB_TYPE_UBIGINT},
      {"1::FLOAT", DUCKDB_TYPE_FLOAT},
      {"1::DOUBLE", DUCKDB_TYPE_DOUBLE},
      {"TIMESTAMP '2024-01-01'", DUCKDB_TYPE_TIMESTAMP},
      {"DATE '2024-01-01'", DUCKDB_TYPE_DATE},
      {"TIME '10:00'", DUCKDB_TYPE_TIME},
      {"INTERVAL 1 DAY", DUCKDB_TYPE_INTERVAL},
      {"1::HUGEINT", DUCKDB_TYPE_HUGEINT},
      {"1::UHUGEINT", DUCKDB_TYPE_UHUGEINT},
      {"'a'", DUCKDB_TYPE_VARCHAR},
      {"'a'::BLOB", DUCKDB_TYPE_BLOB},
      {"1.5::DECIMAL(4,1)", DUCKDB_TYPE_DECIMAL},
      {"TIMESTAMP_S '2024-01-01'", DUCKDB_TYPE_TIMESTAMP_S},
      {"TIMESTAMP_MS '2024-01-01'", DUCKDB_TYPE_TIMESTAMP_MS},
      {"TIMESTAMP_NS '2024-01-01'", DUCKDB_TYPE_TIMESTAMP_NS},
      {"'a'::ENUM('a')", DUCKDB_TYPE_ENUM},
      {"[1]", DUCKDB_TYPE_LIST},
      {"{'a': 1}", DUCKDB_TYPE_STRUCT},
      {"MAP {1: 2}", DUCKDB_TYPE_MAP},
      {"gen_random_uuid()", DUCKDB_TYPE_UUID},
      {"union_value(k := 1)", DUCKDB_TYPE_UNION},
      {"'01'::BIT", DUCKDB_TYPE_BIT},
      {"'10:00:00+01'::TIME WITH TIME ZONE", DUCKDB_TYPE_TIME_TZ},
      {"'2024-01-01 00:00:00+00'::TIMESTAMP WITH TIME ZONE", DUCKDB_TYPE_TIMESTAMP_TZ},
      {"[1]::INTEGER[1]", DUCKDB_TYPE_ARRAY},
      {"1::BIGNUM", DUCKDB_TYPE_BIGNUM},
      {"'10:00:00'::TIME_NS", DUCKDB_TYPE_TIME_NS},
      {"'POINT (1 2)'::GEOMETRY", DUCKDB_TYPE_GEOMETRY},
      {"42::VARIANT", DUCKDB_TYPE_VARIANT},
  };
  // Each expression is selected alone, so its type is that of column 0. A local result is used and
  // destroyed on every pass, leaving the fixture's result_ untouched.
  for (const auto& c : cases) {
    duckdb_result r;
    std::memset(&r, 0, sizeof r);
    std::string sql = std::string("SELECT ") + c.expr;
    ASSERT_EQ(duckdb_query(conn_, sql.c_str(), &r), DuckDBSuccess) << sql;
    EXPECT_EQ(duckdb_column_type(&r, 0), c.id) << c.expr;
    duckdb_destroy_result(&r);
  }
}

TEST_F(EngineApiTest, ResultAndStatementFields) {
  Query("SELECT * FROM (VALUES (1, 2), (3, 4)) t(a, b)");
  // The engine fills the fields of the struct we allocate.
  EXPECT_EQ(sizeof(duckdb_result), 48u);
  EXPECT_EQ(result_.deprecated_column_count, 2u);
  EXPECT_EQ(duckdb_result_statement_type(result_), DUCKDB_STATEMENT_TYPE_SELECT);
  EXPECT_EQ(duckdb_data_chunk_get_size(chunk_), 2u);
}

TEST_F(EngineApiTest, CellLayouts) {
  // One row carries a different storage form in each column, so every cell below is read at row 0.
  // The two strings cover both layouts: DuckDB keeps up to twelve bytes inside the cell and longer
  // text behind a pointer.
  Query(
      "SELECT * FROM (VALUES ('short', 'a string longer than twelve bytes', [7, 8, 9], "
      "18446744073709551617::HUGEINT, NULL::INTEGER, 12.5::DECIMAL(4,1)))");
  EXPECT_EQ(shell::StringCell(Column(0), 0), "short");
  EXPECT_EQ(shell::StringCell(Column(1), 0), "a string longer than twelve bytes");

  // A list cell holds just an offset and a length; the elements sit in a child vector shared by
  // the whole column. The third element is therefore at offset + 2, which holds 9.
  auto entry = shell::LoadCell<duckdb_list_entry>(Column(2), 0);
  EXPECT_EQ(entry.length, 3u);
  duckdb_vector items = duckdb_list_vector_get_child(Column(2));
  EXPECT_EQ(shell::LoadCell<int32_t>(items, entry.offset + 2), 9);

  // 18446744073709551617 is 2^64 + 1, so each 64-bit half must be 1. The value is upper * 2^64 +
  // lower.
  auto huge = shell::LoadCell<duckdb_hugeint>(Column(3), 0);
  EXPECT_EQ(huge.upper, 1);
  EXPECT_EQ(huge.lower, 1u);

  EXPECT_TRUE(shell::CellIsNull(Column(4), 0));
  EXPECT_FALSE(shell::CellIsNull(Column(0), 0));

  // A decimal is stored as a scaled integer whose size depends on its width. Width 4 fits in 16
  // bits, and with scale 1 the value 12.5 is stored as 125, hence the int16_t read below.
  duckdb_logical_type dec = duckdb_column_logical_type(&result_, 5);
  EXPECT_EQ(duckdb_decimal_width(dec), 4);
  EXPECT_EQ(duckdb_decimal_scale(dec), 1);
  EXPECT_EQ(duckdb_decimal_internal_type(dec), DUCKDB_TYPE_SMALLINT);
  duckdb_destroy_logical_type(&dec);
  EXPECT_EQ(shell::LoadCell<int16_t>(Column(5), 0), 125);
}

// Text of a value, as the engine spells it.
std::string ValueText(duckdb_value value) {
  char* text = duckdb_get_varchar(value);
  std::string out = text ? text : "(null)";
  duckdb_free(text);
  duckdb_destroy_value(&value);
  return out;
}

TEST_F(EngineApiTest, BignumTakesItsMagnitudeMostSignificantByteFirst) {
  // Read with the first byte as the highest, {1, 2} is 1 * 256 + 2 = 258; the opposite order would
  // give 513. The sign travels in the separate flag, so both calls use the same bytes.
  uint8_t bytes[] = {1, 2};
  EXPECT_EQ(ValueText(duckdb_create_bignum(duckdb_bignum{bytes, 2, false})), "258");
  EXPECT_EQ(ValueText(duckdb_create_bignum(duckdb_bignum{bytes, 2, true})), "-258");
}

// A setting changed with SET reads on its own connection only.
TEST_F(EngineApiTest, ClientContextReadsTheConnectionsSettings) {
  // A second connection to the same database shows whether the setting stays with the connection
  // that changed it.
  duckdb_connection other = nullptr;
  ASSERT_EQ(duckdb_connect(db_, &other), DuckDBSuccess);
  ASSERT_EQ(duckdb_query(conn_, "SET TimeZone = 'Asia/Tokyo'", &result_), DuckDBSuccess);
  duckdb_client_context mine = nullptr;
  duckdb_client_context theirs = nullptr;
  duckdb_connection_get_client_context(conn_, &mine);
  duckdb_connection_get_client_context(other, &theirs);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);

  EXPECT_EQ(ValueText(duckdb_client_context_get_config_option(mine, "TimeZone", nullptr)),
            "Asia/Tokyo");
  EXPECT_NE(ValueText(duckdb_client_context_get_config_option(theirs, "TimeZone", nullptr)),
            "Asia/Tokyo");
  // An unknown name gives a null handle, so the pointer itself is compared and there is nothing to
  // destroy.
  EXPECT_EQ(duckdb_client_context_get_config_option(mine, "no_such_setting", nullptr), nullptr);

  duckdb_destroy_client_context(&mine);
  duckdb_destroy_client_context(&theirs);
  duckdb_disconnect(&other);
}

}  // namespace
