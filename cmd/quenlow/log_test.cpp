#include "cmd/quenlow/log.h"

#include <gtest/gtest.h>

namespace quenlow::cmd {
namespace {

TEST(FormatLogLine, StampsAndEndsTheLineOnce) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(FormatLogLine("Invalid action", t), "[Quenlow] 2026/01/05 07:03:09 Invalid action\n");
  EXPECT_EQ(FormatLogLine("exit status 2\ngpg: failed\n", t),
            "[Quenlow] 2026/01/05 07:03:09 exit status 2\ngpg: failed\n");
  EXPECT_EQ(FormatLogLine("", t), "[Quenlow] 2026/01/05 07:03:09 \n");
}

}  // namespace
}  // namespace quenlow::cmd
