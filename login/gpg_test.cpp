/*
 * Runs FindGpg and GpgDecrypter against small shell scripts that stand in for GnuPG. Scripts are
 * written into a temporary folder that PATH points to, so the lookup and the child process are
 * real while exit status, standard output and standard error are chosen by the test. The
 * decryption tests go through Start, Plaintext and Finish in that order, and compare error
 * messages in full. Environment and working directory belong to the whole process, so these tests
 * can't share it with others running at the same time.
 */
#include "login/gpg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "login/entry.h"
#include "tests/testing.h"

namespace quenlow::login {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Writes body as an executable shell script and returns its path; using a name again replaces what
// the script does.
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
  // The shell signals itself, so this candidate ends without an exit status, which has to count as
  // a failed probe too.
  Script(dir, "abs/gpg", "kill -TERM $$");
  // With "." and the empty entry both meaning the working directory, honouring either would find
  // the gpg2 in cwd that works, and the result would be "gpg2" instead of "gpg".
  ScopedEnv path("PATH", ".:" + dir / "bin" + "::cwd");
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);

  // gpg2 on PATH fails its probe and the one in the working directory is never run.
  const std::string abs = dir / "abs/gpg";
  const char* candidates[] = {"gpg2", "/nonexistent/gpg2", abs.c_str(), "gpg"};
  auto found = FindGpg(candidates);
  const char* none[] = {"quenlow-no-such-gpg", "/nonexistent/gpg", abs.c_str()};
  auto missing = FindGpg(none);

  // Goes back before the checks: a failing ASSERT returns at once and would leave later tests in
  // the temporary folder.
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(found.value_or("<error>"), "gpg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Unable to detect the location of gpg binary");
}

TEST(DetectGPGBin, MacOSAlsoLooksWhereItsPackageManagersInstall) {
  // Strings rather than const char*, whose comparison would compare addresses.
  const std::vector<std::string> eight(kGpgCandidates.begin(), kGpgCandidates.end());
  for (const System* sys :
       {&System::Linux(), &System::Windows(), &System::FreeBSD(), &System::OpenBSD()}) {
    auto got = GpgCandidates(*sys);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), eight) << sys->name;
  }
  auto mac = GpgCandidates(System::MacOS());
  std::vector<std::string> want = eight;
  want.insert(want.end(), {"/opt/homebrew/bin/gpg2", "/opt/homebrew/bin/gpg", "/opt/local/bin/gpg2",
                           "/opt/local/bin/gpg"});
  EXPECT_EQ(std::vector<std::string>(mac.begin(), mac.end()), want)
      << "the eight first, so that nothing found today is found elsewhere";
}

TEST(GpgDecrypter, SucceedsOnlyWhenGnuPGSaysItDecryptedTheEntry) {
  TempDir dir;
  // The script folder comes first, so the bare name "gpg2" finds the script; the old PATH stays
  // behind it because the scripts call head, tr and touch.
  ScopedEnv path("PATH", dir / "bin" + ":" + ::getenv("PATH"));
  auto entry = platform::File::OpenForReading(dir.File("entry.gpg", "encrypted"));
  GpgDecrypter gpg;
  // Answers the probe before the body runs. Without it a body ending in "exit 2" would fail the
  // probe, and the search would pass over this script.
  const std::string probe = "[ \"$1\" = --version ] && exit 0\n";
  const std::string okay = "printf '[GNUPG:] DECRYPTION_OKAY\\n[GNUPG:] END_DECRYPTION\\n' >&2\n";
  const std::string cut =
      "default:entry: GnuPG ended without having decrypted the entry whole; its file may be cut "
      "short\n";
  struct Case {
    const char* name;
    std::string body;
    std::string password;  // of the text read
    std::string error;     // of Finish; empty: success
  };
  // The first script's read meets the end of input without a newline and reports failure, yet sets
  // pw, and the ";" lets it go on. The last script writes 3 + 17000000 bytes, past the bound of
  // 16777216; its exec replaces the shell, so the status lines after it are never printed.
  const Case cases[] = {
      // GnuPG reads the entry file itself as its standard input.
      {"decrypted", "read pw; echo \"$pw!\"; " + okay, "encrypted!", ""},
      {"status lines after plenty of warnings",
       "echo pw; head -c 1048576 /dev/zero | tr '\\0' w >&2; echo >&2; " + okay, "pw", ""},
      {"a failure, its status lines not in the message",
       "echo '[GNUPG:] DECRYPTION_FAILED' >&2; echo nope >&2; exit 2", "", "exit status 2\nnope\n"},
      // GnuPG 2.2 on an entry cut after its key packet: exit status 0, nothing printed.
      {"exit status 0 without a word", "echo '[GNUPG:] ENC_TO 1234 18 0' >&2", "", cut},
      {"text, and exit status 0, but no end", "echo pw; echo '[GNUPG:] DECRYPTION_OKAY' >&2", "pw",
       cut},
      {"failed, yet exit status 0",
       "echo '[GNUPG:] DECRYPTION_FAILED' >&2; echo gpg: odd >&2; " + okay, "", cut + "gpg: odd\n"},
      {"status lines ended as a stream in text mode ends them on Windows",
       "echo pw; printf '[GNUPG:] DECRYPTION_OKAY\\r\\n[GNUPG:] END_DECRYPTION\\r\\n' >&2", "pw",
       ""},
      {"a status keyword is a whole word", "echo '[GNUPG:] DECRYPTION_OKAYISH' >&2; " + okay, "",
       ""},
      {"decrypted text beyond the bound", "echo pw; exec head -c 17000000 /dev/zero; " + okay, "pw",
       "default:entry: the decrypted entry is longer than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    Script(dir, "bin/gpg2", probe + c.body);
    auto decryption = gpg.Start(**entry, "default:entry");
    ASSERT_TRUE(decryption.has_value()) << c.name << ": " << decryption.error().message;
    // The text is read before Finish gives its verdict, so a password can arrive from a decryption
    // that then fails, as in the case without an end. Text that doesn't parse counts as an empty
    // login.
    Login login = ParseLogin((*decryption)->Plaintext()).value_or(Login{});
    auto finished = (*decryption)->Finish();
    EXPECT_EQ(login.password, c.password) << c.name;
    EXPECT_EQ(finished ? "" : finished.error().message, c.error) << c.name;
  }
}

TEST(GpgDecrypter, AnEntryFileBeyondTheBoundIsRefusedUnread) {
  TempDir dir;
  ScopedEnv path("PATH", dir / "bin" + ":" + ::getenv("PATH"));
  const std::string ran = dir / "ran";
  Script(dir, "bin/gpg2", "[ \"$1\" = --version ] && exit 0\ntouch " + ran);
  const std::string big = dir.File("big.gpg", "");
  // 8 GiB is twice 2^32, so a size cut to 32 bits would be 0 and slip under the bound.
  ASSERT_EQ(::truncate(big.c_str(), 8LL << 30), 0);  // sparse: 8 GiB that take no room
  auto entry = platform::File::OpenForReading(big);
  ASSERT_TRUE(entry.has_value());
  auto refused = GpgDecrypter().Start(**entry, "default:big");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "default:big: the entry file holds 8589934592 bytes, more than the 16777216 bytes an "
            "entry may hold");
  // The script creates this file on any call but the probe, so its absence shows that no
  // decryption was started.
  EXPECT_FALSE(std::filesystem::exists(ran));
}

}  // namespace
}  // namespace quenlow::login
