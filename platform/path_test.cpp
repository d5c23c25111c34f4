#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/testing.h"

namespace quenlow::platform {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clean(c.in, System::Linux()), c.linux_want) << c.in;
    EXPECT_EQ(Clean(c.in, System::Windows()), c.windows_want) << c.in;
  }
}

TEST(Join, Table) {
  EXPECT_EQ(Join({"$HOME", "a/b"}, System::Linux()), "$HOME/a/b");
  EXPECT_EQ(Join({"$HOME", "a/b"}, System::Windows()), "$HOME\\a\\b");
  EXPECT_EQ(Join({"$HOME", ""}, System::Linux()), "$HOME");
  EXPECT_EQ(Join({"", ""}, System::Linux()), "");
  EXPECT_EQ(Join({"/home/u/", ".password-store"}, System::Linux()), "/home/u/.password-store");
}

TEST(Base, Table) {
  struct Case {
    std::string in, linux_want, windows_want;
  };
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

class EvalSymlinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.dir("real/store/sub");
    dir.file("real/file", "x");
    dir.link(dir / "real/store", "abs-link");      // absolute target
    dir.link("real/store", "rel-link");            // relative target
    dir.link("rel-link/sub", "chain");             // a link through a link
    dir.link("../../../real", "real/store/sub/up");  // climbing out of a linked directory
    dir.link("loop-b", "loop-a");
    dir.link("loop-a", "loop-b");
    dir.link("missing", "dangling");
  }
  testing::TempDir dir;
};

TEST_F(EvalSymlinksTest, ResolvesEveryLink) {
  const std::string store = dir / "real/store";
  EXPECT_EQ(*EvalSymlinks(dir / "abs-link"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "rel-link"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "chain"), store + "/sub");
  EXPECT_EQ(*EvalSymlinks(dir / "chain/up/store"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "rel-link/../file"), dir / "real/file");
  EXPECT_EQ(*EvalSymlinks(dir.path() + "//real/./store/"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "real/file"), dir / "real/file");
  EXPECT_EQ(*EvalSymlinks(""), "");
}

TEST_F(EvalSymlinksTest, RelativePathsStayRelative) {
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(*EvalSymlinks("chain"), "real/store/sub");
  EXPECT_EQ(*EvalSymlinks("./rel-link/sub/.."), "real/store");
  EXPECT_EQ(*EvalSymlinks("real/store/../../../" + Base(dir.path()) + "/abs-link"), dir / "real/store");
  EXPECT_EQ(*EvalSymlinks("."), ".");
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
}

TEST_F(EvalSymlinksTest, Failures) {
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {dir / "nope/x", "lstat " + dir / "nope" + ": No such file or directory"},
      {dir / "rel-link/nope", "lstat " + dir / "real/store/nope" + ": No such file or directory"},
      {dir / "dangling", "lstat " + dir / "missing" + ": No such file or directory"},
      {dir / "real/file/x", "lstat " + dir / "real/file/x" + ": Not a directory"},
      {dir / "real/file/..", "lstat " + dir / "real/file/.." + ": Not a directory"},
      {dir / "loop-a", "EvalSymlinks: too many links in " + dir / "loop-a"},
  };
  for (const auto& c : cases) {
    auto r = EvalSymlinks(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace quenlow::platform
