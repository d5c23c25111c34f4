// "get" through the built program and a real GnuPG: a temporary GNUPGHOME with a key that has no
// passphrase, entries encrypted to it, and small fake gpg programs only for what a real GnuPG
// won't do on demand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>

#include "host/frame.h"
#include "tests/host_process.h"
#include "tests/testing.h"

namespace quenlow::testing {
namespace {

using host::Frame;

// RFC 6238's SHA-1 key, raw and in base32.
const std::string kRawKey = "12345678901234567890";
const std::string kBase32Key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// The six-digit TOTP code of kRawKey at time t, computed here without the host's code.
std::string TotpAt(std::time_t t) {
  unsigned char msg[8];
  std::uint64_t counter = static_cast<std::uint64_t>(t) / 30;
  for (int i = 7; i >= 0; --i, counter >>= 8) msg[i] = counter & 0xFF;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), kRawKey.data(), static_cast<int>(kRawKey.size()), msg, 8, mac, &len);
  int off = mac[19] & 15;
  std::uint32_t bin =
      (mac[off] & 0x7F) << 24 | mac[off + 1] << 16 | mac[off + 2] << 8 | mac[off + 3];
  char out[8];
  std::snprintf(out, sizeof out, "%06u", bin % 1000000);
  return out;
}

class GpgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_dir = new TempDir();
    home = home_dir->Dir("gnupg");
    ::chmod(home.c_str(), 0700);
    HostRun r = Gpg({"--quick-gen-key", "Quenlow Test <test@quenlow.invalid>", "future-default",
                     "default", "never"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    StopAgent();
    delete home_dir;
  }
  static void StopAgent() {
    HostOptions o;
    o.program = "/usr/bin/env";
    o.args = {"gpgconf", "--kill", "gpg-agent"};
    o.env = {{"GNUPGHOME", home}};
    RunHost(o);
  }

  static HostRun Gpg(std::vector<std::string> args, std::string input = "") {
    HostOptions o;
    o.program = "/usr/bin/env";
    o.args = {"gpg", "--batch", "--yes", "--passphrase", ""};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.input = std::move(input);
    o.env = {{"GNUPGHOME", home}};
    return RunHost(o);
  }

  // Encrypts text as the entry rel of the store.
  void Entry(const std::string& rel, const std::string& text) {
    std::string out = store.path() + "/" + rel + ".gpg";
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    HostRun r =
        Gpg({"--trust-model", "always", "-r", "test@quenlow.invalid", "-o", out, "-e"}, text);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // What GnuPG says on its status lines after a decryption that worked.
  static constexpr const char* kDecrypted =
      "printf '[GNUPG:] DECRYPTION_OKAY\\n[GNUPG:] END_DECRYPTION\\n' >&2\n";

  // A fake GnuPG, first on PATH under the name gpg2.
  void FakeGpg2(const std::string& body) {
    std::string p = fakes.File("gpg2", "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
  }

  HostRun Get(const std::string& item, int times = 1) {
    std::string input;
    for (int i = 0; i < times; ++i) input += Frame(R"({"action":"get","entry":")" + item + R"("})");
    HostOptions o;
    o.input = input;
    o.env = {{"GNUPGHOME", home},
             {"PASSWORD_STORE_DIR", store.path()},
             {"PATH", fakes.path() + ":" + ::getenv("PATH")}};
    o.cwd = cwd;
    return RunHost(o);
  }

  static inline TempDir* home_dir = nullptr;
  static inline std::string home;
  TempDir store, fakes;
  std::string cwd;
};

// Whether the process pid has ended: gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto paren = line.rfind(')');
  return paren != std::string::npos && line.compare(paren + 2, 1, "Z") == 0;
}

TEST_F(GpgTest, DecryptsAndParsesARealEntry) {
  Entry("example.com/alice",
        "  s3cret <&> pw  \r\nuser: alice@example.com\r\nurl: https://example.com/login\r\n"
        "totp: " +
            kBase32Key + "\r\n");
  // The agent ends, so that the host's GnuPG starts it anew: under the host's system-call
  // filter, which every program it starts inherits.
  StopAgent();
  std::time_t before = std::time(nullptr);
  HostRun r = Get("default:example.com/alice");
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err, "");
  auto replies = Payloads(r.out);
  ASSERT_EQ(replies.size(), 1u);
  const std::string head =
      R"({"u":"alice@example.com","p":"  s3cret \u003c\u0026\u003e pw  ","digits":")";
  const std::string tail = R"(","label":"alice@example.com","url":"https://example.com/login"})"
                           "\n";
  EXPECT_TRUE(replies[0] == head + TotpAt(before) + tail ||
              replies[0] == head + TotpAt(after) + tail)
      << replies[0];
}

TEST_F(GpgTest, UserNameFallsBackToTheEntryPath) {
  Entry("shop/bob", "hunter2\ntotp-secret: " + kBase32Key + "\n");
  Entry("plain", "only a password");
  HostRun r = Get("default:shop/bob", 3);
  ASSERT_EQ(r.status, 0) << r.err;
  auto replies = Payloads(r.out);
  ASSERT_EQ(replies.size(), 3u) << "every get in one run is answered";
  // The guessed user name does not become the code's label.
  EXPECT_EQ(replies[0].substr(0, 27), R"({"u":"bob","p":"hunter2","d)");
  EXPECT_NE(replies[0].find(R"("label":"","url":""})"), std::string::npos) << replies[0];
  EXPECT_EQ(
      Payloads(Get("default:plain").out),
      std::vector<std::string>{R"({"u":"","p":"only a password","digits":"","label":"","url":""})"
                               "\n"});
}

TEST_F(GpgTest, GnuPGFailuresAreReportedWithTheirOutput) {
  // A real failure: an entry encrypted to nobody we hold a key for is just garbage here.
  std::string junk = store.File("junk.gpg", "not an OpenPGP message");
  HostRun real = Get("default:junk");
  EXPECT_EQ(real.status, 1);
  auto replies = Payloads(real.out);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].substr(0, 17), "\"exit status 2\\ng") << replies[0];

  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"exit status and two lines",
       "[ \"$1\" = --version ] && exit 0\nprintf 'gpg: first complaint\\n' >&2\n"
       "printf 'gpg: second\\r\\n' >&2\nexit 2",
       "exit status 2\ngpg: first complaint\ngpg: second\r\n"},
      {"silent failure", "[ \"$1\" = --version ] && exit 0\nexit 7", "exit status 7\n"},
      {"killed", "[ \"$1\" = --version ] && exit 0\nkill -KILL $$", "signal: killed\n"},
      {"output before failing", "[ \"$1\" = --version ] && exit 0\necho password\nexit 1",
       "exit status 1\n"},
  };
  Entry("site", "pw\n");
  for (const auto& c : cases) {
    FakeGpg2(c.body);
    HostRun r = Get("default:site");
    EXPECT_EQ(r.status, 1) << c.name;
    std::string json = R"(")";
    for (char ch : c.message)
      json += ch == '\n'   ? std::string("\\n")
              : ch == '\r' ? std::string("\\r")
                           : std::string(1, ch);
    EXPECT_EQ(Payloads(r.out), std::vector<std::string>{json + "\"\n"}) << c.name;
  }
}

TEST_F(GpgTest, AnEntryCutShortIsAnErrorNamingIt) {
  // As a store half-synced leaves it: the key packet whole, the encrypted data missing. GnuPG
  // 2.2 exits with status 0 on it and prints nothing.
  Entry("site/alice", "pw\n");
  const std::string file = store / "site/alice.gpg";
  HostRun packets = Gpg({"--list-packets", file});
  const auto data = packets.out.find("# off=", packets.out.find("# off=") + 1);
  ASSERT_NE(data, std::string::npos) << packets.out;
  const int offset = std::stoi(packets.out.substr(data + 6));
  ASSERT_EQ(::truncate(file.c_str(), offset), 0);
  HostRun r = Get("default:site/alice");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Payloads(r.out),
            std::vector<std::string>{
                "\"default:site/alice: GnuPG ended without having decrypted the entry whole; its "
                "file may be cut short\\n\"\n"});
}

TEST_F(GpgTest, ACarelessLauncherChangesNothing) {
  // SIGCHLD ignored, every signal blocked, a descriptor of its own left open: the get works,
  // and GnuPG gets its three streams and nothing else.
  Entry("site", "real password\n");
  const int leaked = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(leaked, 0);
  HostOptions o;
  o.input = Frame(R"({"action":"get","entry":"default:site"})");
  o.env = {{"GNUPGHOME", home}, {"PASSWORD_STORE_DIR", store.path()}};
  o.ignore_sigchld = true;
  o.block_signals = true;
  o.leaked_fds = {leaked};
  HostRun r = RunHost(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Payloads(r.out)[0].substr(0, 26), R"({"u":"","p":"real password)");

  FakeGpg2("[ \"$1\" = --version ] && exit 0\nfds=; for fd in 3 4 5 6 7 8 9 " +
           std::to_string(leaked) + "; do [ -e /proc/$$/fd/$fd ] && fds=\"$fds $fd\"; done\n" +
           "echo \"open:$fds\"\n" + kDecrypted);
  o.env["PATH"] = fakes.path() + ":" + ::getenv("PATH");
  r = RunHost(o);
  EXPECT_EQ(Payloads(r.out)[0].substr(0, 19), R"({"u":"","p":"open:")") << r.out;
  ::close(leaked);
}

#ifndef QUENLOW_SANITIZED  // a sanitizer's runtime takes descriptors of its own to start
TEST_F(GpgTest, TooFewDescriptorsAreNamedNeverAnAbsentGnuPG) {
  Entry("site", "real password\n");
  // The entry, the probe's pipes, then GnuPG's: wherever the descriptors run out, the reply is
  // the login or names what ran out (the host's failure, or GnuPG's own), never a GnuPG not
  // found.
  int logins = 0;
  for (unsigned long files = 4; files <= 32; ++files) {
    HostOptions o;
    o.input = Frame(R"({"action":"get","entry":"default:site"})");
    o.env = {{"GNUPGHOME", home}, {"PASSWORD_STORE_DIR", store.path()}};
    o.limits = {{RLIMIT_NOFILE, files}};
    HostRun r = RunHost(o);
    const auto payloads = Payloads(r.out);
    ASSERT_EQ(payloads.size(), 1u) << files;
    if (payloads[0].starts_with(R"({"u":"","p":"real password)")) {
      EXPECT_EQ(r.status, 0);
      ++logins;
      continue;
    }
    EXPECT_EQ(r.status, 1) << files;
    EXPECT_EQ(payloads[0].find("Unable to detect"), std::string::npos) << files << payloads[0];
    EXPECT_NE(payloads[0].find("Too many open files"), std::string::npos) << files << payloads[0];
  }
  EXPECT_GT(logins, 0);
}
#endif

TEST_F(GpgTest, FakeGnuPGThatSucceeds) {
  Entry("site", "real password\n");
  // A probe that fails: the next candidate, the real GnuPG, is used.
  FakeGpg2("[ \"$1\" = --version ] && exit 1\necho fake\nexit 0");
  EXPECT_EQ(Payloads(Get("default:site").out)[0].substr(0, 26), R"({"u":"","p":"real password)");
  // Its decryption, started beside the probe, is ended once the probe fails: the next candidate
  // gets the entry from its start, and nothing of the first is left running.
  const std::string started = fakes / "decrypting";
  FakeGpg2("[ \"$1\" = --version ] && { sleep 0.2; exit 1; }\necho $$ >" + started +
           "\ncat >/dev/null\nexec sleep 60");
  EXPECT_EQ(Payloads(Get("default:site").out)[0].substr(0, 26), R"({"u":"","p":"real password)");
  std::ifstream pid_file(started);
  pid_t decrypting = 0;
  ASSERT_TRUE(pid_file >> decrypting);
  EXPECT_TRUE(Ended(decrypting)) << "the passed-over candidate's decryption is still running";

  // Warnings, and plenty of them, on standard error of a run that succeeds: the login comes back.
  FakeGpg2(
      "[ \"$1\" = --version ] && exit 0\n"
      "i=0; while [ $i -lt 3000 ]; do echo 'gpg: WARNING: something odd here, line after line' "
      ">&2; i=$((i+1)); done\n"
      "printf 'pw\\nuser: w\\n'\n" +
      std::string(kDecrypted));
  EXPECT_EQ(Payloads(Get("default:site").out),
            std::vector<std::string>{R"({"u":"w","p":"pw","digits":"","label":"","url":""})"
                                     "\n"});

  // A flood of output after an over-long first line: no password could be given whole, and
  // nothing hangs.
  FakeGpg2(
      "[ \"$1\" = --version ] && exit 0\n"
      "head -c 70000 /dev/zero | tr '\\0' a; echo; yes 'user: x' | head -n 300000\n" +
      std::string(kDecrypted));
  HostRun flood = Get("default:site");
  EXPECT_EQ(flood.status, 1);
  EXPECT_EQ(Payloads(flood.out),
            std::vector<std::string>{
                "\"The entry's first line, its password, is longer than 65536 bytes\"\n"});
}

TEST_F(GpgTest, NoGnuPGOutlivesItsBrowser) {
  Entry("site", "real password\n");
  // A probe that never ends is given up after its time limit, and the next candidate is used.
  FakeGpg2("[ \"$1\" = --version ] && exec sleep 60\necho fake");
  EXPECT_EQ(Payloads(Get("default:site").out)[0].substr(0, 26), R"({"u":"","p":"real password)");

  // GnuPG waits (for a passphrase, say) and the browser goes: the host ends it, and itself.
  const std::string finished = fakes / "finished";
  FakeGpg2("[ \"$1\" = --version ] && exit 0\nsleep 2; touch " + finished);
  HostOptions o;
  o.input = Frame(R"({"action":"get","entry":"default:site"})");
  o.env = {{"PASSWORD_STORE_DIR", store.path()}, {"PATH", fakes.path() + ":" + ::getenv("PATH")}};
  o.close_stdout = true;
  HostRun r = RunHost(o);
  EXPECT_EQ(r.signal, SIGPIPE);  // its error reply had no reader either
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(finished)) << "the host waited for GnuPG to finish";
}

TEST_F(GpgTest, WhatGnuPGStartsEndsWithTheHostKilledOutright) {
  // A GnuPG that is a wrapper script: its real program (here a sleep) runs beside it, in its
  // process group. The host is killed outright while it waits, by the wrapper itself.
  Entry("site", "real password\n");
  const std::string started = fakes / "started";
  FakeGpg2("[ \"$1\" = --version ] && exit 0\nsleep 60 &\necho $! >" + started +
           "\nkill -9 $PPID\nwait");
  HostOptions o;
  o.input = Frame(R"({"action":"get","entry":"default:site"})");
  o.env = {{"PASSWORD_STORE_DIR", store.path()}, {"PATH", fakes.path() + ":" + ::getenv("PATH")}};
  HostRun r = RunHost(o);
  EXPECT_EQ(r.signal, SIGKILL);
  std::ifstream pid_file(started);
  pid_t sleeper = 0;
  ASSERT_TRUE(pid_file >> sleeper);
  bool ended = false;
  for (int i = 0; i < 200 && !(ended = Ended(sleeper)); ++i) ::usleep(10000);
  EXPECT_TRUE(ended) << "GnuPG's own child outlived the host";
  if (!ended) ::kill(sleeper, SIGKILL);
}

TEST_F(GpgTest, NoProgramIsTakenFromTheWorkingDirectory) {
  Entry("site", "real password\n");
  std::string p = fakes.File("cwd/gpg2", "#!/bin/sh\necho planted\n");
  ::chmod(p.c_str(), 0755);
  cwd = fakes / "cwd";
  HostOptions o;
  o.input = Frame(R"({"action":"get","entry":"default:site"})");
  o.env = {{"GNUPGHOME", home},
           {"PASSWORD_STORE_DIR", store.path()},
           {"PATH", std::string(".::") + ::getenv("PATH")}};
  o.cwd = cwd;
  HostRun r = RunHost(o);
  EXPECT_EQ(Payloads(r.out)[0].substr(0, 26), R"({"u":"","p":"real password)");
}

}  // namespace
}  // namespace quenlow::testing
