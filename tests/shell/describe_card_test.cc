// Which statements may print as a metadata card in duckbox, and how card
// types are spelled.
#include "cards/describe_card.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// The check goes by the first keyword: case, leading blanks and comments do not matter, but the
// word must end there, so DESCRIBEt fails, as do a DESCRIBE inside a subquery and a comment left
// open.
TEST(MayDescribe, OnlyDescribeAndShowStatements) {
  const std::pair<const char*, bool> cases[] = {
      {"DESCRIBE t", true},
      {"  desc\tT1 ;  ", true},
      {"/* c */ SHOW s.t", true},
      {"-- note\nDESCRIBE SELECT 1", true},
      {"DESCRIBEt", false},
      {"SUMMARIZE t", false},
      {"SELECT * FROM (DESCRIBE t)", false},
      {"/* open", false},
      {"", false},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(MayDescribe(sql), expected) << sql;
}

// Width and scale go when DECIMAL is the whole type, while DECIMAL(18,3)[] keeps them. Quoted
// field names are lowered too.
TEST(CardTypeName, LowerCaseAndDecimalWithoutWidth) {
  const std::pair<const char*, const char*> cases[] = {
      {"INTEGER", "integer"},
      {"DECIMAL(18,3)", "decimal"},
      {"DECIMAL(18,3)[]", "decimal(18,3)[]"},
      {"STRUCT(\"B c\" INTEGER)", "struct(\"b c\" integer)"},
      {"TIMESTAMP WITH TIME ZONE", "timestamp with time zone"},
  };
  for (const auto& [engine, card] : cases) EXPECT_EQ(CardTypeName(engine), card) << engine;
}

}  // namespace
}  // namespace shell
