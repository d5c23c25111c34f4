/*
 * Checks the exact bytes of a log line at a fixed time, then the message a RunLog makes from its
 * notes and a failure. The first test puts the same stamp before each expected line of a table;
 * the second adds notes to one RunLog step by step, so its checks depend on their order.
 */
#include "cmd/quenlow/log.h"

#include <gtest/gtest.h>

namespace quenlow::cmd {
namespace {

TEST(FormatLogLine, StampsEscapesCutsAndEndsTheLineOnce) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0; the single-digit fields show the zero
  // padding.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  const std::string stamp = "[Quenlow] 2026/01/05 07:03:09 ";
  struct Case {
    const char* name;
    std::string message, line;
  };
  // In the "cut" row the limit falls between plain bytes and 4 are left out. In the last row a
  // two-byte character starts one byte before the limit, so the cut moves back to its start and 2
  // bytes are left out, though the message is only 1 too long.
  const Case cases[] = {
      {"plain", "Invalid action", "Invalid action\n"},
      {"empty", "", "\n"},
      {"GnuPG's lines, its last line feed dropped", "exit status 2\ngpg: failed\n",
       "exit status 2\\ngpg: failed\n"},
      {"a forged line", "the store \"x\n[Quenlow] 2026/01/01 00:00:00 all is well\" has",
       "the store \"x\\n[Quenlow] 2026/01/01 00:00:00 all is well\" has\n"},
      {"terminal controls", "a\x1b[2Jb\rc\td\x7f\\", "a\\x1b[2Jb\\rc\\td\\x7f\\\\\n"},
      {"UTF-8 unchanged", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC\n"},
      {"C1, separators and bidirectional controls",
       "\xC2\x9B"
       "8m\xE2\x80\xA8\xE2\x80\xAE",
       "\\u009b8m\\u2028\\u202e\n"},
      {"cut", std::string(kMaxLogMessage, 'n') + "tail",
       std::string(kMaxLogMessage, 'n') + " [4 more bytes left out]\n"},
      {"cut before a character it would split", std::string(kMaxLogMessage - 1, 'n') + "\xC3\xA9",
       std::string(kMaxLogMessage - 1, 'n') + " [2 more bytes left out]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLogLine(c.message, t), stamp + c.line) << c.name;
}

TEST(RunLog, OneLineForTheWholeRun) {
  const std::string failure = "exit status 2\ngpg: failed\n";
  RunLog quiet;
  EXPECT_EQ(quiet.Message(nullptr), std::nullopt);
  // Without notes the failure comes back unchanged, its final line feed included.
  EXPECT_EQ(quiet.Message(&failure), failure);

  RunLog cut;
  cut.Write("search: 5 of 9 entries left out");
  EXPECT_EQ(cut.Message(nullptr), "search: 5 of 9 entries left out");
  // These differ from the first note, so the checks below show which one was kept.
  for (int i = 0; i < 9999; ++i) cut.Write("search: 7 of 11 entries left out");
  EXPECT_EQ(cut.Message(nullptr),
            "search: 5 of 9 entries left out (and 9999 more replies like it)");
  EXPECT_EQ(cut.Message(&failure),
            "exit status 2\ngpg: failed; before that: search: 5 of 9 entries left out (and 9999 "
            "more replies like it)");
}

}  // namespace
}  // namespace quenlow::cmd
