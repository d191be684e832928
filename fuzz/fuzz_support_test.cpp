// The helpers of the fuzz targets, run with the unit tests.
#include "fuzz_support.h"

#include <gtest/gtest.h>

namespace {

TEST(RuleTokens, SplitOnAnyWhitespace) {
  const std::vector<std::string_view> expected = {"a-->b", "c-->d", "e-->f"};
  EXPECT_EQ(split_rule_tokens(" a-->b\t\tc-->d\r\n\v\fe-->f\n"), expected);
  EXPECT_TRUE(split_rule_tokens("").empty());
}

}  // namespace
