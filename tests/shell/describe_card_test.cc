// Which statements print as a metadata card in duckbox: a plain DESCRIBE or
// SHOW of one name, and how card types are spelled.
#include "cards/describe_card.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(DescribedName, OnlyAPlainNameCounts) {
  using Parts = std::vector<std::string>;
  const std::pair<const char*, std::optional<Parts>> cases[] = {
      {"DESCRIBE t", Parts{"t"}},
      {"  desc\tT1 ;  ", Parts{"T1"}},
      {"SHOW s.t;", Parts{"s", "t"}},
      {"/* c */ DESCRIBE db.s.t -- the end", Parts{"db", "s", "t"}},
      {"DESCRIBE \"a\"\"b.c\"", Parts{"a\"b.c"}},
      {"DESCRIBE tbl_9$x", Parts{"tbl_9$x"}},
      {"DESCRIBE SELECT 1", std::nullopt},
      {"SHOW ALL TABLES", std::nullopt},
      {"DESCRIBE 'data.csv'", std::nullopt},
      {"DESCRIBE a.b.c.d", std::nullopt},
      {"DESCRIBE t; SELECT 1", std::nullopt},
      {"DESCRIBE", std::nullopt},
      {"DESCRIBEt", std::nullopt},
      {"DESCRIBE \"open", std::nullopt},
      {"SUMMARIZE t", std::nullopt},
      {"SELECT * FROM t", std::nullopt},
  };
  for (const auto& [sql, parts] : cases) {
    EXPECT_EQ(DescribedName(sql), parts) << sql;
  }
}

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
