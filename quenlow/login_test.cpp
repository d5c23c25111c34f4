/*
 * Checks the user name guessed from the same identifiers under Linux and Windows path rules.
 */
#include "quenlow/login.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(GuessUsername, LastElementOfThePath) {
  struct Case {
    std::string entry, linux_want, windows_want;
  };
  // A backslash separates only on Windows, and trailing separators are dropped first: "work:shop/"
  // has one, yet its last element is the whole "work:shop".
  const Case cases[] = {
      {"default:email/example/alice", "alice", "alice"},
      {"default:example", "", ""},
      {"default:example.com\\bob", "", "bob"},
      {"work:shop/", "work:shop", "work:shop"},
      {"work:shop/bob/", "bob", "bob"},
      {"work:/", "work:", "work:"},
      {"c:\\", "", "\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guessUsername(c.entry, platform::System::Linux()), c.linux_want) << c.entry;
    EXPECT_EQ(guessUsername(c.entry, platform::System::Windows()), c.windows_want) << c.entry;
  }
}

}  // namespace
}  // namespace quenlow
