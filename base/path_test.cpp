/*
 * Checks Clean, Join and Base under both Linux and Windows rules, whichever system runs the tests,
 * by passing the System explicitly. The tables pair one input with the result wanted from each,
 * which shows where the rules part.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(Clean, Table) {
  struct Case {
    std::string in, linux_want, windows_want;
  };
  const Case cases[] = {
      {"", ".", "."},
      {"a/b", "a/b", "a\\b"},
      {"a//b/", "a/b", "a\\b"},
      {"/a/./b/../c", "/a/c", "\\a\\c"},
      {"/../a", "/a", "\\a"},
      {"../../a/..", "../..", "..\\.."},
      {"a/../..", "..", ".."},
      {"./", ".", "."},
      {"a\\b", "a\\b", "a\\b"},
      {"C:/x/../y", "C:/y", "C:\\y"},
      {"C:", "C:", "C:."},
      {"//host/share/a/..", "/host/share", "\\\\host\\share\\"},
      // A relative path stays relative, and a path without a volume gains none.
      {"a/../C:/Windows", "C:/Windows", ".\\C:\\Windows"},
      {"x/../c:foo", "c:foo", ".\\c:foo"},
      {".//C:", "C:", ".\\C:"},
      {"ab:c/d", "ab:c/d", ".\\ab:c\\d"},
      {"/a/../?\?/c:/x", "/?\?/c:/x", "\\.\\?\?\\c:\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clean(c.in, System::Linux()), c.linux_want) << c.in;
    EXPECT_EQ(Clean(c.in, System::Windows()), c.windows_want) << c.in;
    // Cleaning twice is cleaning once.
    EXPECT_EQ(Clean(c.linux_want, System::Linux()), c.linux_want) << c.in;
    EXPECT_EQ(Clean(c.windows_want, System::Windows()), c.windows_want) << c.in;
  }
}

TEST(Join, Table) {
  // Join treats "$HOME" as plain text and expands nothing.
  EXPECT_EQ(Join({"$HOME", "a/b"}, System::Linux()), "$HOME/a/b");
  EXPECT_EQ(Join({"$HOME", "a/b"}, System::Windows()), "$HOME\\a\\b");
  EXPECT_EQ(Join({"$HOME", ""}, System::Linux()), "$HOME");
  EXPECT_EQ(Join({"", ""}, System::Linux()), "");
  // The separator that Join adds meets the one already there, and Clean folds the two into one.
  EXPECT_EQ(Join({"/home/u/", ".password-store"}, System::Linux()), "/home/u/.password-store");
}

TEST(Base, Table) {
  struct Case {
    std::string in, linux_want, windows_want;
  };
  // Only a single letter before ":" is a drive, so "default:" stays part of the name, while "c:x"
  // loses its "c:" on Windows.
  const Case cases[] = {
      {"", ".", "."},
      {"default:email/example/alice", "alice", "alice"},
      {"default:a\\b", "default:a\\b", "b"},
      {"a/b//", "b", "b"},
      {"///", "/", "\\"},
      {"C:\\", "C:\\", "\\"},
      {"C:", "C:", "\\"},
      {"c:x", "c:x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base(c.in, System::Linux()), c.linux_want) << c.in;
    EXPECT_EQ(Base(c.in, System::Windows()), c.windows_want) << c.in;
  }
}

}  // namespace
}  // namespace quenlow
