/*
 * Runs GnuPG detection and decryption against shell scripts placed in temporary directories and
 * found through a changed PATH. How a script ends decides whether a probe or a decryption
 * succeeds. A recorder takes the place of the real narrowing, so the test process keeps its rights
 * while the promises are noted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "protector/protector.h"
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
  // Ends by a signal rather than an exit status, which must count as a failed probe too.
  script(dir, "abs/gpg", "kill -TERM $$");
  // Both "." and the empty element mean the working directory, whose gpg2 would succeed, so
  // running it would give "gpg2" as the result.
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

TEST(ReadLoginGPG, NarrowsTheProcessOnceGnuPGRuns) {
  TempDir dir;
  std::vector<std::string> protects;
  protector::SetRecorder([&](const char* p) { protects.emplace_back(p); });
  ScopedEnv path("PATH", dir / "bin" + ":" + ::getenv("PATH"));
  auto entry = platform::File::OpenForReading(dir.file("entry.gpg", "encrypted"));

  // GnuPG reads the entry file itself as its standard input.
  script(dir, "bin/gpg2", "[ \"$1\" = --version ] && exit 0\nread pw; echo \"$pw!\"; echo 'user: u'");
  // The entry has no line feed: read reports failure at its end but still sets pw, and the script
  // goes on.
  auto login = readLoginGPG(**entry);
  ASSERT_TRUE(login.has_value()) << login.error().message;
  EXPECT_EQ(login->Password, "encrypted!");
  EXPECT_EQ(login->Username, "u");

  // A GnuPG that fails has narrowed the process all the same.
  script(dir, "bin/gpg2", "[ \"$1\" = --version ] && exit 0\necho nope >&2; exit 2");
  auto failed = readLoginGPG(**entry);
  // The recorder refers to the local protects, so it must not stay set once the test has returned.
  protector::SetRecorder({});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "exit status 2\nnope\n");
  EXPECT_EQ(protects, (std::vector<std::string>{"stdio", "stdio"}));
}

}  // namespace
}  // namespace quenlow
