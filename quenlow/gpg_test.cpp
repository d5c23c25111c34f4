#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quenlow/login.h"
#include "tests/testing.h"

namespace quenlow {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string p = dir.file(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

TEST(DetectGPGBin, FirstWorkingCandidateAsWritten) {
  TempDir dir;
  script(dir, "bin/gpg2", "exit 1");
  script(dir, "bin/gpg", "exit 0");
  script(dir, "cwd/gpg2", "exit 0");
  script(dir, "abs/gpg", "kill -TERM $$");
  ScopedEnv path("PATH", ".:" + dir / "bin" + "::cwd");
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);

  // gpg2 on PATH fails its probe and the one in the working directory is never run.
  const std::string abs = dir / "abs/gpg";
  const char* candidates[] = {"gpg2", "/nonexistent/gpg2", abs.c_str(), "gpg"};
  auto found = detectGPGBin(candidates);
  const char* none[] = {"quenlow-no-such-gpg", "/nonexistent/gpg", abs.c_str()};
  auto missing = detectGPGBin(none);

  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(found.value_or("<error>"), "gpg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Unable to detect the location of gpg binary");
}

}  // namespace
}  // namespace quenlow
