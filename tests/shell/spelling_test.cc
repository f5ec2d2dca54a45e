// Every value is printed the way the engine's own cast to VARCHAR spells it,
// including those rebuilt as engine values (whose struct layouts this checks).
#include <gtest/gtest.h>

#include "run_program.h"

namespace shell_test {
namespace {

// The expected text comes from the engine within the same query, so no spelling is written down
// here and another type needs just one more entry in the list.
TEST(Spelling, MatchesTheEnginesCastToText) {
  const char* exprs[] = {"1.0::DOUBLE",
                         "0.1::FLOAT",
                         "1e20::DOUBLE",
                         "-0.5::DECIMAL(3,1)",
                         "0.05::DECIMAL(3,2)",
                         "123456789012345678.9::DECIMAL(38,1)",
                         "(-170141183460469231731687303715884105727)::HUGEINT",
                         "340282366920938463463374607431768211455::UHUGEINT",
                         "DATE '2024-02-29'",
                         "TIME '10:11:12.5'",
                         "TIMESTAMP '2024-01-01 10:00:00.123456'",
                         "TIMESTAMP_NS '2024-01-01 10:00:00.123456789'",
                         "TIMESTAMP_S '2024-01-01 10:00:00'",
                         "TIMESTAMP_MS '2024-01-01 10:00:00.5'",
                         "INTERVAL '1 month 2 days 3 seconds'",
                         "'12345678-1234-5678-1234-567812345678'::UUID",
                         "'\\xFF\\x00a'::BLOB",
                         "'0101'::BIT",
                         "'b'::ENUM('a', 'b')",
                         "[1, NULL, 3]",
                         "['a', 'b c', NULL]",
                         "{'a': 1, 'b': 'x y'}",
                         "MAP {'k': [1.5, 2.0]}",
                         "union_value(k := 2)",
                         "[1.5, 2, 3]::DOUBLE[3]",
                         "[{'d': DATE '2024-01-01', 'n': 1.25::DECIMAL(5,2)}]",
                         "'10:00:00+01'::TIME WITH TIME ZONE",
                         "[INTERVAL 1 DAY]",
                         "true"};
  std::string dir = MakeTempDir();
  for (const char* expr : exprs) {
    // The parentheses make the cast cover the whole expression. Without them,
    // -0.5::DECIMAL(3,1)::VARCHAR would cast first and then negate a text.
    std::string sql = std::string("SELECT ") + expr + " AS v, (" + expr + ")::VARCHAR AS t";
    // This run is checked for its exit status alone. A failure ends the test and shows the
    // expression with the error output.
    Outcome got = RunDuckdb({"-json", "-c", sql}, "", dir);
    ASSERT_EQ(got.exit_code, 0) << expr << ": " << got.err;
    // The separator is a control byte that none of these values prints, while commas, quotes and
    // blanks do occur inside lists and structs.
    Outcome list = RunDuckdb({"-list", "-separator", "\x1F", "-noheader", "-c", sql}, "", dir);
    size_t sep = list.out.find('\x1F');
    ASSERT_NE(sep, std::string::npos) << expr;
    std::string ours = list.out.substr(0, sep);
    // The 2 stands for the separator and the final newline: "true\x1Ftrue\n" has 10 bytes with the
    // separator at 4, which leaves 4.
    std::string engine = list.out.substr(sep + 1, list.out.size() - sep - 2);
    EXPECT_EQ(ours, engine) << expr;
  }
}

}  // namespace
}  // namespace shell_test
