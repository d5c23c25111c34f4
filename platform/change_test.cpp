/*
 * Runs the file-changing functions against a real temporary directory, each test making its own
 * and removing it at the end. The closing removals are checks as well, since a directory goes only
 * when nothing was left in it.
 */
#include "platform/change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/file.h"

namespace quenlow::platform {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Change, FoldersAreMadeOutermostFirstAndRemovedOnlyWhenEmpty) {
  auto tmp = MakeTempDirectory();
  ASSERT_TRUE(tmp) << tmp.error().message;
  std::vector<std::string> made;
  ASSERT_TRUE(MakeDirectories(*tmp + "/a/b/c", &made));
  EXPECT_EQ(made, (std::vector<std::string>{*tmp + "/a", *tmp + "/a/b", *tmp + "/a/b/c"}));
  made.clear();
  // Everything up to a/b exists by now, so the climb stops at its first stat and nothing is
  // recorded.
  ASSERT_TRUE(MakeDirectories(*tmp + "/a/b", &made));
  EXPECT_TRUE(made.empty());

  // A file where a folder should be is named.
  ASSERT_TRUE(WriteFileReplacing(*tmp + "/a/file", "x"));
  // The failing path is a/file/d, but the message must name a/file, the part that is in the way.
  auto blocked = MakeDirectories(*tmp + "/a/file/d");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "mkdir " + *tmp + "/a/file: Not a directory");

  // Still holds b and file, so it must stay.
  EXPECT_FALSE(RemoveEmptyDirectory(*tmp + "/a"));
  ASSERT_TRUE(RemoveFile(*tmp + "/a/file"));
  auto again = RemoveFile(*tmp + "/a/file");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::kNotFound);
  // Innermost first, as each directory must be empty by its turn; the empty suffix stands for the
  // temporary directory itself.
  for (const char* d : {"/a/b/c", "/a/b", "/a", ""})
    EXPECT_TRUE(RemoveEmptyDirectory(*tmp + d)) << d;
}

TEST(Change, AFileIsReplacedWholeWithTheModeAskedFor) {
  auto tmp = MakeTempDirectory();
  ASSERT_TRUE(tmp);
  const std::string file = *tmp + "/launcher";
  ASSERT_TRUE(WriteFileReplacing(file, "old text that is longer"));
  // Shorter than the 23 characters it replaces: writing over the old file in place without
  // truncating it would leave their tail behind.
  ASSERT_TRUE(WriteFileReplacing(file, "new", 0755));
  EXPECT_EQ(Slurp(file), "new");
  EXPECT_TRUE(IsExecutableFile(file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0055 & ~static_cast<unsigned>(umask(umask(0))) & 0077);
  // Nothing is left beside it.
  auto listing = ListDirectory(*tmp);
  ASSERT_TRUE(listing);
  // The launcher alone: both temporary files took its name by rename.
  EXPECT_EQ(listing->entries.size(), 1u);
  ASSERT_TRUE(RemoveFile(file));
  ASSERT_TRUE(RemoveEmptyDirectory(*tmp));
}

}  // namespace
}  // namespace quenlow::platform
