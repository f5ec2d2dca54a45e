// EXPLAIN prints the engine's plans as text in every mode, each after a
// framed title; EXPLAIN ANALYZE prints its profile bare. The result still
// becomes the last result: `_` reads it, `.last` prints nothing for it.
#include <gtest/gtest.h>

#include <ostream>

#include "run_program.h"

namespace shell_test {
namespace {

const char kTitle[] =
    "\n"
    "┌─────────────────────────────┐\n"
    "│┌───────────────────────────┐│\n"
    "││       Physical Plan       ││\n"
    "│└───────────────────────────┘│\n"
    "└─────────────────────────────┘\n";
const char kPlan[] =
    "┌───────────────────────────┐\n"
    "│         PROJECTION        │\n"
    "│    ────────────────────   │\n"
    "│             42            │\n"
    "│                           │\n"
    "│           ~1 row          │\n"
    "└─────────────┬─────────────┘\n"
    "┌─────────────┴─────────────┐\n"
    "│         DUMMY_SCAN        │\n"
    "└───────────────────────────┘\n";

struct ExplainCase {
  const char* name;
  std::string input;  // standard input
  std::string out;
};

void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

class ExplainTest : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExplainTest, PrintsThePlan) {
  const ExplainCase& c = GetParam();
  Outcome got = RunDuckdb({}, c.input, MakeTempDir());
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.exit_code, 0);
}

std::string CaseName(const ::testing::TestParamInfo<ExplainCase>& info) { return info.param.name; }

std::string Twice(const std::string& text) { return text + text; }

const ExplainCase kCases[] = {
    {"duckbox", "EXPLAIN SELECT 42;\n", std::string(kTitle) + kPlan},
    // Modes that quote, escape or frame values leave the plan alone, and
    // trash prints it too.
    {"every_mode",
     ".mode csv\nEXPLAIN SELECT 42;\n.mode json\nEXPLAIN SELECT 42;\n"
     ".mode box\nEXPLAIN SELECT 42;\n.mode trash\nEXPLAIN SELECT 42;\n",
     Twice(Twice(std::string(kTitle) + kPlan))},
    {"headers_off", ".headers off\n.mode list\nEXPLAIN SELECT 42;\n", std::string(kTitle) + kPlan},
    // Every plan explain_output asks for, each under its own title.
    {"all_plans", "PRAGMA explain_output='all';\nEXPLAIN SELECT 42;\n",
     "\n"
     "┌─────────────────────────────┐\n"
     "│┌───────────────────────────┐│\n"
     "││ Unoptimized Logical Plan  ││\n"
     "│└───────────────────────────┘│\n"
     "└─────────────────────────────┘\n"
     "┌───────────────────────────┐\n"
     "│         PROJECTION        │\n"
     "│    ────────────────────   │\n"
     "│      Expressions: 42      │\n"
     "└─────────────┬─────────────┘\n"
     "┌─────────────┴─────────────┐\n"
     "│         DUMMY_SCAN        │\n"
     "│    ────────────────────   │\n"
     "└───────────────────────────┘\n"
     "\n"
     "┌─────────────────────────────┐\n"
     "│┌───────────────────────────┐│\n"
     "││  Optimized Logical Plan   ││\n"
     "│└───────────────────────────┘│\n"
     "└─────────────────────────────┘\n"
     "┌───────────────────────────┐\n"
     "│         PROJECTION        │\n"
     "│    ────────────────────   │\n"
     "│      Expressions: 42      │\n"
     "│                           │\n"
     "│           ~1 row          │\n"
     "└─────────────┬─────────────┘\n"
     "┌─────────────┴─────────────┐\n"
     "│         DUMMY_SCAN        │\n"
     "│    ────────────────────   │\n"
     "│           ~1 row          │\n"
     "└───────────────────────────┘\n" +
         std::string(kTitle) + kPlan},
    // The plan's own text as it is: no line break is added after it.
    {"yaml_format", ".mode csv\nEXPLAIN (FORMAT yaml) SELECT 42;\n",
     std::string(kTitle) + "- name: \"PROJECTION\"\n"
                           "  \"Projections\": \"42\"\n"
                           "  \"Estimated Cardinality\": \"1\"\n"
                           "  children: \n"
                           "    - name: \"DUMMY_SCAN\"\n"},
    // Only an EXPLAIN statement prints a plan: the same columns from a
    // SELECT are a table.
    {"explain_columns_of_a_select",
     ".mode csv\nSELECT 'physical_plan' AS explain_key, 'x' AS explain_value;\n",
     "explain_key,explain_value\r\nphysical_plan,x\r\n"},
    {"last_prints_nothing", ".mode csv\nSELECT 1 AS a;\nEXPLAIN SELECT 42;\n.last\n",
     "a\r\n1\r\n" + std::string(kTitle) + kPlan},
    {"underscore_reads_the_plan",
     ".mode csv\nEXPLAIN SELECT 42;\nSELECT explain_key, length(explain_value) > 0 AS v FROM _;\n",
     std::string(kTitle) + kPlan + "explain_key,v\r\nphysical_plan,true\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Explain, ExplainTest, ::testing::ValuesIn(kCases), CaseName);

// The profile carries its own title and timings, so only its frame is fixed.
TEST(ExplainAnalyze, PrintsTheProfileBare) {
  for (const char* mode : {"duckbox", "csv", "json"}) {
    Outcome got = RunDuckdb({"-c", std::string(".mode ") + mode, "-c",
                             "EXPLAIN ANALYZE SELECT sum(i) FROM range(10) t(i)"},
                            "", MakeTempDir());
    EXPECT_EQ(got.exit_code, 0) << mode;
    EXPECT_EQ(got.out.rfind("┌─────────────────────────────────────┐\n"
                            "│┌───────────────────────────────────┐│\n"
                            "││    Query Profiling Information    ││\n",
                            0),
              0u)
        << mode << ":\n"
        << got.out;
    EXPECT_NE(got.out.find("\nEXPLAIN ANALYZE SELECT sum(i) FROM range(10) t(i)\n"),
              std::string::npos)
        << mode;
    EXPECT_EQ(got.out.find("Physical Plan"), std::string::npos) << mode;
    EXPECT_EQ(got.out.find("explain_value"), std::string::npos) << mode;
    EXPECT_EQ(got.out.substr(got.out.size() - 4), "┘\n") << mode;
  }
}

}  // namespace
}  // namespace shell_test
