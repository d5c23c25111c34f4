#include "login/gpg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "login/entry.h"
#include "tests/testing.h"

namespace quenlow::login {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string p = dir.File(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

TEST(DetectGPGBin, FirstWorkingCandidateAsWritten) {
  TempDir dir;
  Script(dir, "bin/gpg2", "exit 1");
  Script(dir, "bin/gpg", "exit 0");
  Script(dir, "cwd/gpg2", "exit 0");
  Script(dir, "abs/gpg", "kill -TERM $$");
  ScopedEnv path("PATH", ".:" + dir / "bin" + "::cwd");
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);

  // gpg2 on PATH fails its probe and the one in the working directory is never run.
  const std::string abs = dir / "abs/gpg";
  const char* candidates[] = {"gpg2", "/nonexistent/gpg2", abs.c_str(), "gpg"};
  auto found = FindGpg(candidates);
  const char* none[] = {"quenlow-no-such-gpg", "/nonexistent/gpg", abs.c_str()};
  auto missing = FindGpg(none);

  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(found.value_or("<error>"), "gpg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Unable to detect the location of gpg binary");
}

TEST(GpgDecrypter, GnuPGReadsTheEntryAndItsFailuresAreReported) {
  TempDir dir;
  ScopedEnv path("PATH", dir / "bin" + ":" + ::getenv("PATH"));
  auto entry = platform::File::OpenForReading(dir.File("entry.gpg", "encrypted"));
  GpgDecrypter gpg;

  // GnuPG reads the entry file itself as its standard input.
  Script(dir, "bin/gpg2",
         "[ \"$1\" = --version ] && exit 0\nread pw; echo \"$pw!\"; echo 'user: u'");
  auto decryption = gpg.Start(**entry);
  ASSERT_TRUE(decryption.has_value()) << decryption.error().message;
  Login login = ParseLogin((*decryption)->Plaintext()).value_or(Login{});
  EXPECT_TRUE((*decryption)->Finish().has_value());
  EXPECT_EQ(login.password, "encrypted!");
  EXPECT_EQ(login.username, "u");

  Script(dir, "bin/gpg2", "[ \"$1\" = --version ] && exit 0\necho nope >&2; exit 2");
  auto failing = gpg.Start(**entry);
  ASSERT_TRUE(failing.has_value());
  auto failed = (*failing)->Finish();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "exit status 2\nnope\n");
}

}  // namespace
}  // namespace quenlow::login
