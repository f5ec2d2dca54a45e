// Every value prints as the engine's own cast to VARCHAR spells it, in every
// mode, and as JSON of the kind its type calls for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "run_program.h"

namespace shell_test {
namespace {

// Types and shapes test_all_types() lacks: VARIANT, GEOMETRY, JSON, empty
// and NULL members of nested values, strings the nested text must quote,
// unicode.
const char kNestedFixture[] =
    "(SELECT * FROM (VALUES "
    "(42::VARIANT, 'POINT (1 2)'::GEOMETRY, '{\"a\": [1, \"x y\"]}'::JSON, "
    " [[]::INT[], NULL, [1]], {'a': []::INT[], 'b': NULL::VARCHAR}, MAP {'k': []::INT[]}, "
    " ['', ' a', 'b ', 'NULL', 'nuLL', 'it''s', 'a\\b', 'x:y', 'é🦆', NULL], "
    " union_value(s := 'a,b')::UNION(s VARCHAR, i INT), [TIMESTAMP '2024-01-01 10:00:00', NULL], "
    " [1.5::DOUBLE, 'nan', '-inf'], {'k''q': ['{x}']}),"
    "({'a': 1, 'b': 'x y', 'c': [1.5, NULL]}::VARIANT, "
    " 'MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), EMPTY)'::GEOMETRY, '[1, null, \"é\"]'::JSON, "
    " [], {'a': NULL, 'b': ''}, MAP {'': [NULL]}, [], union_value(i := 7), [], [], "
    " {'k''q': []}),"
    "('{\"k\": [true, null, 2.5e300]}'::JSON::VARIANT, 'POINT ZM (1 2 3 4)'::GEOMETRY, "
    " '\"s\"'::JSON, NULL, NULL, MAP {}, NULL, NULL, NULL, NULL, NULL),"
    "(NULL, NULL, NULL, [NULL], {'a': [NULL], 'b': NULL}, NULL, [NULL], NULL, [NULL], [NULL], "
    " {'k''q': NULL})"
    ") t(variant, geometry, json, lists, struct, map, strings, u, timestamps, doubles, quoted))";

// One 2048-row batch holding both empty and non-empty lists.
const char kBatchFixture[] =
    "(SELECT CASE WHEN i % 3 = 0 THEN [] ELSE [i, NULL] END AS l, "
    "CASE WHEN i % 2 = 0 THEN {'a': []} ELSE {'a': [i::VARCHAR]} END AS s FROM range(5000) r(i))";

// Members the engine quotes or not by what holds them: an ARRAY never
// quotes, JSON is quoted in a STRUCT or MAP but not in a LIST, a VARIANT
// array only when all its members have one type.
const char kQuotingFixture[] =
    "(SELECT ['a,b', '', NULL]::VARCHAR[3] AS array_strings, "
    "[['x:y']]::VARCHAR[][1] AS list_in_array, "
    "{'j': '{\"a\": \"b,c\"}'::JSON} AS json_in_struct, "
    "MAP {'\"k\"'::JSON: 'null'::JSON} AS json_in_map, "
    "['{\"a\": \"b,c\"}'::JSON] AS json_in_list, "
    "['0044-03-15 (BC)'::DATE] AS bc_dates, "
    "['a,b', ' x']::VARIANT AS variant_strings, "
    "['a,b', NULL]::VARIANT AS variant_with_null, "
    "'[\" x\", 1, {\"k\": \"a,b\"}, [\"(\"]]'::JSON::VARIANT AS variant_mixed)";

const char* const kFixtures[] = {"test_all_types()", kNestedFixture, kBatchFixture,
                                 kQuotingFixture};

// Aligned modes pad cells, align numbers and show types; what must agree is
// the cells.
std::string CellsOnly(const std::string& text, bool drop_type_row) {
  std::string out;
  size_t line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (drop_type_row && line_no++ == 2) continue;
    std::string cells;
    for (char c : line) {
      if (c != ' ') cells += c;
    }
    // The markdown rule and latex's column spec mark the numbers; frame
    // lines are as wide as the type names.
    if (cells.rfind("|-", 0) == 0 || cells.rfind("\\begin{tabular}", 0) == 0) continue;
    if (cells.rfind("┌", 0) == 0 || cells.rfind("├", 0) == 0 || cells.rfind("└", 0) == 0 ||
        cells.rfind("+", 0) == 0) {
      continue;
    }
    // duckbox's footer is laid out to the frame's width.
    if (drop_type_row && cells.rfind("│", 0) != 0) continue;
    out += cells + '\n';
  }
  return out;
}

TEST(Values, EveryModePrintsTheEnginesText) {
  // Modes that print text as it is; quote and insert leave numbers bare, so
  // a cast to text would change their output by design.
  const char* raw_modes[] = {"list", "tabs", "ascii", "csv", "html", "tcl", "line"};
  const char* aligned_modes[] = {"duckbox", "box", "table", "markdown", "column", "latex"};
  std::string dir = MakeTempDir();
  auto check = [&](const std::string& mode, bool aligned) {
    for (const char* fixture : kFixtures) {
      std::string typed = std::string("SELECT * FROM ") + fixture;
      std::string cast = std::string("SELECT COLUMNS(*)::VARCHAR FROM ") + fixture;
      std::string set_mode = ".mode " + mode;
      Outcome got = RunDuckdb({"-cmd", set_mode, "-c", typed}, "", dir);
      Outcome want = RunDuckdb({"-cmd", set_mode, "-c", cast}, "", dir);
      ASSERT_EQ(got.exit_code, 0) << mode << " " << fixture << ": " << got.err;
      ASSERT_EQ(want.exit_code, 0) << mode << " " << fixture << ": " << want.err;
      if (aligned) {
        EXPECT_EQ(CellsOnly(got.out, mode == "duckbox"), CellsOnly(want.out, mode == "duckbox"))
            << mode << " " << fixture;
      } else {
        EXPECT_EQ(got.out, want.out) << mode << " " << fixture;
      }
    }
  };
  for (const char* mode : raw_modes) check(mode, false);
  for (const char* mode : aligned_modes) check(mode, true);
}

// Runs `SELECT v, v::VARCHAR FROM (rows) t(v)` (after `setup`) and checks
// that both columns read the same on every row.
void ExpectTextMatchesCast(const std::string& setup, const std::string& rows, size_t min_rows = 1) {
  std::string sql = setup + "SELECT v, v::VARCHAR FROM (" + rows + ") t(v)";
  Outcome got =
      RunDuckdb({"-list", "-noheader", "-separator", "\x1F", "-c", sql}, "", MakeTempDir());
  ASSERT_EQ(got.exit_code, 0) << rows << ": " << got.err;
  size_t count = 0;
  size_t start = 0;
  while (start < got.out.size()) {
    size_t end = got.out.find('\n', start);
    std::string line = got.out.substr(start, end - start);
    start = end + 1;
    size_t sep = line.find('\x1F');
    ASSERT_NE(sep, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, sep), line.substr(sep + 1)) << rows;
    count++;
  }
  EXPECT_GE(count, min_rows) << rows;
}

const char kEdgeDoubles[] =
    "SELECT unnest([0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1e15, 1e16, 9999999999999998.0, "
    "123456789012345.6, 0.0001, 0.00001, 0.00012345, 1e-7, 5e-324, 2.2250738585072014e-308, "
    "1.7976931348623157e308, -1.7976931348623157e308, 123456789.125, 3.14159, 1e21, 1e22, "
    "'inf', '-inf', 'nan', -('nan'::DOUBLE)]::DOUBLE[])";
// Scattered magnitudes over the whole range of each type, with up to 17
// digits (hash() makes them the same on every run).
const char kRandomDoubles[] =
    "SELECT ((hash(i) % 200000000000000001)::DOUBLE / 1e17 - 1) * "
    "pow(10, (hash(i + 1000000) % 617)::INT - 308) FROM range(4000) r(i)";
const char kEdgeFloats[] =
    "SELECT unnest([0.0, -0.0, 1.0, 0.1, 1e15, 1e16, 16777216.0, 16777217.0, 0.0001, 0.00001, "
    "1e-7, 1e-45, 1.1754944e-38, 3.4028235e38, -3.4028235e38, 123456789.0, 3.14159, "
    "'inf', '-inf', 'nan', -('nan'::FLOAT)]::FLOAT[])";
const char kRandomFloats[] =
    "SELECT (((hash(i) % 200000001)::DOUBLE / 1e8 - 1) * "
    "pow(10, (hash(i + 1000000) % 75)::INT - 37))::FLOAT FROM range(4000) r(i)";

TEST(Values, FloatingPointReadsAsTheEnginesCast) {
  ExpectTextMatchesCast("", kEdgeDoubles, 20);
  ExpectTextMatchesCast("", kRandomDoubles, 4000);
  ExpectTextMatchesCast("", kEdgeFloats, 20);
  ExpectTextMatchesCast("", kRandomFloats, 4000);
  ExpectTextMatchesCast("",
                        "SELECT 'POINT (0.1 -1e20)'::GEOMETRY UNION ALL SELECT "
                        "'LINESTRING (1e-7 123456789012345678, -0.0 3.5)'::GEOMETRY",
                        2);
}

// A DECIMAL whose digits are all fraction digits has no `0` before its point.
TEST(Values, DecimalsReadAsTheEnginesCast) {
  const char* const rows[] = {
      "SELECT unnest(['0.5', '-0.5', '0', '-0.1']::DECIMAL(1,1)[])",
      "SELECT unnest(['0.99999999999999999999999999999999999999', "
      "'-0.00000000000000000000000000000000000001', '0']::DECIMAL(38,38)[])",
      "SELECT unnest(['0.5', '-0.000000001']::DECIMAL(9,9)[])",
      "SELECT unnest(['0.5', '-0.01']::DECIMAL(2,1)[])",
      "SELECT unnest(['9999999999999999999999999999.9999999999', "
      "'-0.0000000001']::DECIMAL(38,10)[])",
      "SELECT {'a': [-0.5::DECIMAL(1,1)]}::VARIANT",
  };
  for (const char* r : rows) ExpectTextMatchesCast("", r);
}

TEST(Values, DatesAndTimestampsReadAsTheEnginesCast) {
  ExpectTextMatchesCast("", "SELECT DATE '0001-01-01' + (i * 3701)::INT FROM range(1000) r(i)",
                        1000);
  ExpectTextMatchesCast("",
                        "SELECT unnest(['5877642-06-25 (BC)', '0044-03-15 (BC)', '0001-12-31 (BC)',"
                        " '0000-03-01', '9999-12-31', '10000-01-01', '5881580-07-10', "
                        "'infinity', '-infinity']::DATE[])",
                        9);
  ExpectTextMatchesCast(
      "",
      "SELECT make_timestamp(((hash(i) % 18000000000000000000)::HUGEINT - 9000000000000000000)"
      "::BIGINT) "
      "FROM range(2000) r(i)",
      2000);
  ExpectTextMatchesCast("",
                        "SELECT make_timestamp(i * 86399999999 + i % 1000000) FROM range(-900, "
                        "900) r(i)",
                        1800);
  ExpectTextMatchesCast(
      "",
      "SELECT unnest(['290309-12-22 (BC) 00:00:00', '294247-01-10 04:00:54.775806',"
      " '1969-12-31 23:59:59.999999', '2000-02-29 12:00:00.1', 'infinity', "
      "'-infinity']::TIMESTAMP[])",
      6);
}

TEST(Values, TimestampsWithTimeZoneReadInTheSessionsZone) {
  const char* zones[] = {"UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe",
                         "Europe/Amsterdam"};
  for (const char* zone : zones) {
    std::string setup = std::string("SET TimeZone = '") + zone + "'; ";
    ExpectTextMatchesCast(setup,
                          "SELECT to_timestamp((hash(i) % 20000000000000000)::DOUBLE / 1e6 - 1e10) "
                          "FROM range(500) r(i)"
                          " UNION ALL SELECT unnest(['infinity', '-infinity', "
                          "'290309-12-22 (BC) 00:00:00+00', '294247-01-10 04:00:54.775806+00', "
                          "'2024-03-31 01:30:00+00', '0044-03-15 12:00:00+00']::TIMESTAMPTZ[])",
                          506);
  }
}

// A VARIANT's text and the JSON of a nested value come from the engine's
// casts that know no session: in UTC, whatever the zone.
TEST(Values, VariantsAndNestedJsonKeepTimestampsInUtc) {
  const char kZone[] = "SET TimeZone = 'America/New_York'; ";
  ExpectTextMatchesCast(
      kZone,
      "SELECT unnest(['2024-01-01 10:00:00+00', '294247-01-10 04:00:54.775806+00', "
      "'infinity']::TIMESTAMPTZ[])::VARIANT",
      3);
  ExpectTextMatchesCast(kZone, "SELECT [TIMESTAMPTZ '1883-11-18 16:59:59.5+00']::VARIANT");
  struct Case {
    const char* expr;
    const char* json;
  };
  const Case cases[] = {
      {"TIMESTAMPTZ '2024-01-01 10:00:00+00'", "\"2024-01-01 05:00:00-05\""},
      {"[TIMESTAMPTZ '2024-01-01 10:00:00+00']", "[\"2024-01-01 10:00:00+00\"]"},
      {"MAP {TIMESTAMPTZ '2024-01-01 10:00:00+00': 1}", "{\"2024-01-01 10:00:00+00\":1}"},
      {"{'t': TIMESTAMPTZ '294247-01-10 04:00:54.775806+00'}",
       "{\"t\":\"294247-01-10 04:00:54.775806+00\"}"},
      {"TIMESTAMPTZ '2024-01-01 10:00:00+00'::VARIANT", "\"2024-01-01 10:00:00+00\""},
  };
  std::string dir = MakeTempDir();
  for (const auto& c : cases) {
    std::string sql = std::string(kZone) + "SELECT " + c.expr + " AS v";
    Outcome got = RunDuckdb({"-json", "-c", sql}, "", dir);
    ASSERT_EQ(got.exit_code, 0) << c.expr << ": " << got.err;
    EXPECT_EQ(got.out, std::string("[{\"v\":") + c.json + "}]\n") << c.expr;
  }
}

struct JsonCase {
  const char* expr;
  const char* json;
};

TEST(Values, JsonKindsFollowTheType) {
  const JsonCase cases[] = {
      {"NULL", "null"},
      {"true", "true"},
      {"(-128)::TINYINT", "-128"},
      {"(-9223372036854775808)::BIGINT", "-9223372036854775808"},
      {"4294967295::UINTEGER", "4294967295"},
      {"18446744073709551615::UBIGINT", "\"18446744073709551615\""},
      {"(-170141183460469231731687303715884105728)::HUGEINT",
       "\"-170141183460469231731687303715884105728\""},
      {"1::UHUGEINT", "\"1\""},
      {"1.50::DECIMAL(3,2)", "\"1.50\""},
      {"12345678901234567890::BIGNUM", "\"12345678901234567890\""},
      {"42.0::DOUBLE", "42.0"},
      {"1e-7::DOUBLE", "1e-7"},
      {"1e21::DOUBLE", "1e21"},
      {"0.000001::DOUBLE", "0.000001"},
      {"3.4028235e38::FLOAT", "3.4028234663852886e38"},
      {"'nan'::DOUBLE", "\"NaN\""},
      {"-('nan'::FLOAT)", "\"NaN\""},
      {"'inf'::DOUBLE", "\"Infinity\""},
      {"'-inf'::FLOAT", "\"-Infinity\""},
      {"[1.0::DOUBLE, 'nan'::DOUBLE, '-inf'::DOUBLE]", "[1.0,\"NaN\",\"-Infinity\"]"},
      {"DATE '2024-02-29'", "\"2024-02-29\""},
      // Control bytes escaped, DEL as it is; members with the engine's
      // upper-case hex.
      {"'a' || chr(31) || chr(127)", "\"a\\u001f\x7f\""},
      {"MAP {'k' || chr(1): ['a' || chr(31) || chr(127)]}", "{\"k\\u0001\":[\"a\\u001F\x7f\"]}"},
      {"INTERVAL 1 DAY", "\"1 day\""},
      {"'\\xFF'::BLOB", "\"\\\\xFF\""},
      {"'POINT (1 2)'::GEOMETRY", "\"POINT (1 2)\""},
      {"'b'::ENUM('a', 'b')", "\"b\""},
      // Text spelled from a value other than VARCHAR is escaped too.
      {"'a\"b'::ENUM('a\"b')", "\"a\\\"b\""},
      {"['a\\b'::ENUM('a\\b')]", "[\"a\\\\b\"]"},
      {"'{\"a\": [1, 2]}'::JSON", "{\"a\": [1, 2]}"},
      {"['{\"a\": 1}'::JSON]", "[{\"a\": 1}]"},
      // A list of JSON keeps its items' text, ", " between them; a missing
      // one is null (the engine's NULL is no JSON).
      {"['[ 1 ]'::JSON, NULL, '\"x\"'::JSON]", "[[ 1 ], null, \"x\"]"},
      // Deeper down, JSON is parsed and written again: compact, numbers in
      // the JSON cast's spelling, too large ones as written, escapes decoded.
      {"{'j': '{\"a\": [1.50, 1e2, -0, 0.1e-400, 1E400, 18446744073709551616], "
       "\"b\": \"\\u00e9\\/\\u001f\"}'::JSON}",
       "{\"j\":{\"a\":[1.5,100.0,0,0.0,1E400,18446744073709551616],\"b\":\"é/\\u001F\"}}"},
      {"[['[ 1 ]'::JSON]]", "[[[1]]]"},
      {"MAP {'[ 1 ]'::JSON: ' { } '::JSON}", "{\"[ 1 ]\":{}}"},
      {"[' true '::JSON]::JSON[1]", "[true]"},
      // The engine's JSON cast writes a DECIMAL of up to 15 digits as a
      // double, a wider one with its digits.
      {"[1.50::DECIMAL(3,2), NULL]", "[1.5,null]"},
      {"{'a': 12::DECIMAL(10,0)}", "{\"a\":12.0}"},
      {"[12.50::DECIMAL(16,2)]", "[12.50]"},
      {"[0.5::DECIMAL(18,18)]", "[0.500000000000000000]"},
      {"[-0.5::DECIMAL(1,1)]::VARIANT", "[-0.5]"},
      {"{'d': -0.5::DECIMAL(18,18)}", "{\"d\":-0.500000000000000000}"},
      {"[18446744073709551615::UBIGINT]", "[18446744073709551615]"},
      {"{'a': [], 'b': {'c': NULL}}", "{\"a\":[],\"b\":{\"c\":null}}"},
      {"MAP {[1]: 'x', [2]: NULL}", "{\"[1]\":\"x\",\"[2]\":null}"},
      {"[1, 2]::INT[2]", "[1,2]"},
      {"union_value(k := 2)", "{\"k\":2}"},
      {"42::VARIANT", "42"},
      {"{'a': 'x', 'b': [1.5, NULL, 'nan'::DOUBLE]}::VARIANT",
       "{\"a\":\"x\",\"b\":[1.5,null,\"NaN\"]}"},
  };
  std::string dir = MakeTempDir();
  for (const auto& c : cases) {
    std::string sql = std::string("SELECT ") + c.expr + " AS v";
    Outcome got = RunDuckdb({"-json", "-c", sql}, "", dir);
    ASSERT_EQ(got.exit_code, 0) << c.expr << ": " << got.err;
    EXPECT_EQ(got.out, std::string("[{\"v\":") + c.json + "}]\n") << c.expr;
  }
}

TEST(Values, JsonOfEveryTypeIsValid) {
  std::string dir = MakeTempDir();
  for (const char* fixture : kFixtures) {
    for (const char* mode : {"-json", "-jsonlines"}) {
      Outcome got = RunDuckdb({mode, "-c", std::string("SELECT * FROM ") + fixture}, "", dir);
      ASSERT_EQ(got.exit_code, 0) << fixture << ": " << got.err;
      if (std::string(mode) == "-json") {
        EXPECT_TRUE(brintel::json::Valid(got.out)) << got.out.substr(0, 2000);
        continue;
      }
      size_t start = 0;
      while (start < got.out.size()) {
        size_t end = got.out.find('\n', start);
        EXPECT_TRUE(brintel::json::Valid(got.out.substr(start, end - start)))
            << got.out.substr(start, std::min<size_t>(end - start, 2000));
        start = end + 1;
      }
    }
  }
}

// Floating point in JSON is the engine's JSON cast of the value.
TEST(Values, JsonNumbersMatchTheEnginesJsonCast) {
  std::string sql = std::string("SELECT v AS a, v::JSON AS b FROM (") + kRandomDoubles +
                    " UNION ALL " + kEdgeDoubles + ") t(v) WHERE isfinite(v)";
  Outcome got = RunDuckdb({"-jsonlines", "-c", sql}, "", MakeTempDir());
  ASSERT_EQ(got.exit_code, 0) << got.err;
  size_t start = 0;
  size_t rows = 0;
  while (start < got.out.size()) {
    size_t end = got.out.find('\n', start);
    std::string line = got.out.substr(start, end - start);
    start = end + 1;
    // {"a":X,"b":X}
    size_t b = line.find(",\"b\":");
    ASSERT_NE(b, std::string::npos) << line;
    EXPECT_EQ(line.substr(5, b - 5), line.substr(b + 5, line.size() - b - 6)) << line;
    rows++;
  }
  EXPECT_GE(rows, 4000u);
}

}  // namespace
}  // namespace shell_test
