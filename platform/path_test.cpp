/*
 * Builds a small tree of links in a temporary directory and compares what EvalSymlinks gives with
 * the real locations. The tests cover successful resolution, relative input, and the exact text of
 * failures. Expectations are built from the directory's own path, so they hold only while that
 * path contains no link itself.
 */
#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/path.h"
#include "tests/testing.h"

namespace quenlow::platform {
namespace {

class EvalSymlinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Dir("real/store/sub");
    dir.File("real/file", "x");
    dir.Link(dir / "real/store", "abs-link");        // absolute target
    dir.Link("real/store", "rel-link");              // relative target
    dir.Link("rel-link/sub", "chain");               // a link through a link
    // Counted from real/store/sub, the three ".." lead to the top of the tree, so this link names
    // the top-level real.
    dir.Link("../../../real", "real/store/sub/up");  // climbing out of a linked directory
    dir.Link("loop-b", "loop-a");
    dir.Link("loop-a", "loop-b");
    dir.Link("missing", "dangling");
  }
  testing::TempDir dir;
};

TEST_F(EvalSymlinksTest, ResolvesEveryLink) {
  const std::string store = dir / "real/store";
  EXPECT_EQ(*EvalSymlinks(dir / "abs-link"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "rel-link"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "chain"), store + "/sub");
  EXPECT_EQ(*EvalSymlinks(dir / "chain/up/store"), store);
  // The ".." applies to the link's target: real/store/.. is real. Dropping "rel-link/.." as text
  // would look for a file at the top, where there is none.
  EXPECT_EQ(*EvalSymlinks(dir / "rel-link/../file"), dir / "real/file");
  EXPECT_EQ(*EvalSymlinks(dir.path() + "//real/./store/"), store);
  EXPECT_EQ(*EvalSymlinks(dir / "real/file"), dir / "real/file");
  EXPECT_EQ(*EvalSymlinks(""), "");
}

TEST_F(EvalSymlinksTest, RelativePathsStayRelative) {
  // The working directory belongs to the whole test process, so it is remembered here and put back
  // at the end.
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(*EvalSymlinks("chain"), "real/store/sub");
  EXPECT_EQ(*EvalSymlinks("./rel-link/sub/.."), "real/store");
  // A relative input still gives an absolute result once it passes through a link with an absolute
  // target.
  EXPECT_EQ(*EvalSymlinks("real/store/../../../" + Base(dir.path()) + "/abs-link"),
            dir / "real/store");
  EXPECT_EQ(*EvalSymlinks("."), ".");
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
}

TEST_F(EvalSymlinksTest, Failures) {
  struct Case {
    std::string path, message;
  };
  // An lstat failure names the path as resolved so far, so rel-link/nope is reported under
  // real/store; the link limit names the input instead.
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
