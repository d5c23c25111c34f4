/*
 * Pins down the text helpers on ordinary and edge input, such as blanks alone and empty text.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(Text, TrimLinesWordsJoin) {
  EXPECT_EQ(Trim(" \t a b \r"), "a b");
  EXPECT_EQ(Trim(" \t\r"), "");
  // The carriage return stays in "b\r" because Lines cuts at line feeds only.
  EXPECT_EQ(Lines("a\n\nb\r\nc\n"), (std::vector<std::string_view>{"a", "", "b\r", "c"}));
  EXPECT_EQ(Lines(""), std::vector<std::string_view>{});
  EXPECT_EQ(Words(" x\ty  z "), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(JoinWith({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(JoinWith({}, ", "), "");
}

}  // namespace
}  // namespace quenlow
