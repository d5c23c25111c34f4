#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace quenlow::platform {
namespace {

// Starts sh -c script with its standard error collected and its standard output piped.
std::unique_ptr<Process> Shell(const std::string& script, Process::Options o = {}) {
  o.name = "/bin/sh";
  o.args = {"-c", script};
  o.pipe_stdout = true;
  o.collect_stderr = true;
  auto p = Process::Start(o);
  EXPECT_TRUE(p.has_value()) << p.error().message;
  return p ? std::move(*p) : nullptr;
}

std::string ReadAll(Reader& r) {
  std::string all;
  char buf[4096];
  for (;;) {
    auto n = r.Read(buf);
    if (!n || *n == 0) return all;
    all.append(buf, *n);
  }
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Whether pid has ended and waits for its parent to reap it.
bool IsZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && text.compare(close, 4, ") Z ") == 0;
}

TEST(Process, StandardErrorIsBoundedAndDrainedWhileOutputIsRead) {
  // 1 MiB of errors before any output: without draining, the child would block on a full pipe.
  auto p = Shell("head -c 1048576 /dev/zero | tr '\\0' e >&2; echo out");
  EXPECT_EQ(ReadAll(p->Stdout()), "out\n");
  auto status = p->Wait();
  ASSERT_TRUE(status && status->Succeeded());
  EXPECT_EQ(p->Stderr(), std::string(kMaxStderr, 'e') + "\n[" +
                             std::to_string(1048576 - kMaxStderr) +
                             " more bytes of error output left out]\n");
}

TEST(Process, AProcessLeftBehindHoldsNeitherOutputNorTheWait) {
  // The child leaves a process that holds both pipes open, and ends.
  auto p = Shell("sleep 60 & echo $!; echo err >&2");
  const std::string out = ReadAll(p->Stdout());
  auto status = p->Wait();
  ASSERT_TRUE(status && status->Succeeded());
  EXPECT_EQ(p->Stderr(), "err\n");
  const pid_t left = std::stoi(out);
  EXPECT_TRUE(Alive(left));
  ::kill(left, SIGKILL);
}

TEST(Process, TimeLimitKillsTheChild) {
  Process::Options o;
  o.time_limit = std::chrono::milliseconds(50);
  auto p = Shell("echo $$; exec sleep 60", o);
  const std::string out = ReadAll(p->Stdout());
  auto status = p->Wait();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "/bin/sh: killed: it did not end in time");
  EXPECT_FALSE(Alive(std::stoi(out)));
}

TEST(Process, AWatchedStreamWithoutReaderKillsTheChild) {
  int watched[2];
  ASSERT_EQ(::pipe2(watched, O_CLOEXEC), 0);
  Process::Options o;
  o.ends_with = watched[1];
  auto p = Shell("echo $$; echo started >&2; exec sleep 60", o);
  char pid[32] = {};
  auto n = p->Stdout().Read(std::span<char>(pid, sizeof pid - 1));
  ASSERT_TRUE(n && *n > 0);
  ::close(watched[0]);
  auto rest = p->Stdout().Read(std::span<char>(pid + *n, sizeof pid - 1 - *n));
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error().code, ErrorCode::kEndOfInput);
  auto status = p->Wait();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "/bin/sh: killed: its output has no reader any more");
  EXPECT_EQ(status.error().code, ErrorCode::kEndOfInput);
  EXPECT_FALSE(Alive(std::stoi(pid)));
  ::close(watched[1]);
}

TEST(Process, TheChildGetsItsThreeStreamsAndAGroupOfItsOwn) {
  // A descriptor the host holds open across exec, as a careless launcher leaves them.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto p =
      Shell("echo $$; cut -d' ' -f5 /proc/$$/stat; for fd in 3 4 5 6 7 8 9 " +
            std::to_string(leaked) + "; do [ -e /proc/$$/fd/$fd ] && echo open $fd; done; true");
  std::istringstream lines(ReadAll(p->Stdout()));
  std::string pid, group, rest;
  std::getline(lines, pid);
  std::getline(lines, group);
  std::getline(lines, rest, '\0');
  EXPECT_EQ(group, pid);
  EXPECT_EQ(rest, "");
  ASSERT_TRUE(p->Wait());
  ::close(leaked);
}

TEST(Process, WithoutTerminalTheChildLeadsASessionOfItsOwn) {
  Process::Options o;
  o.no_terminal = true;
  // Fields 5, 6 and 7 of stat: the process group, the session and the controlling terminal.
  auto p = Shell("echo $$; cut -d' ' -f5-7 /proc/$$/stat", o);
  std::istringstream lines(ReadAll(p->Stdout()));
  std::string pid, group, session, tty;
  lines >> pid >> group >> session >> tty;
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, pid);
  EXPECT_EQ(tty, "0");
  ASSERT_TRUE(p->Wait());
}

TEST(Process, AGivenEnvironmentIsTheChildsWholeOneAndItsPathFindsTheProgram) {
  // A program found only on the PATH of the environment given, not on the caller's.
  char folder[] = "/tmp/quenlow-env-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string program = std::string(folder) + "/only-here";
  {
    std::ofstream f(program);
    f << "#!/bin/sh\nexec /usr/bin/env\n";
  }
  ::chmod(program.c_str(), 0755);
  const struct {
    std::vector<std::string> environment;
    bool starts;
  } cases[] = {
      {{"PATH=" + std::string(folder), "GNUPGHOME=/elsewhere"}, true},
      {{"PATH=/nowhere:" + std::string(folder)}, true},
      {{"GNUPGHOME=/elsewhere"}, false},  // no PATH at all: nothing is looked up
      {{}, false},
  };
  for (const auto& c : cases) {
    Process::Options o;
    o.name = "only-here";
    o.pipe_stdout = true;
    o.environment = c.environment;
    auto p = Process::Start(o);
    ASSERT_EQ(p.has_value(), c.starts) << (c.environment.empty() ? "" : c.environment[0]);
    if (!p) continue;
    // The shell adds what it always sets (PWD, and a few of its own), nothing of the caller's.
    std::vector<std::string> got;
    std::istringstream lines(ReadAll((*p)->Stdout()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("PWD=") && !line.starts_with("SHLVL=") && !line.starts_with("_="))
        got.push_back(line);
    }
    std::vector<std::string> want = c.environment;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    ASSERT_TRUE((*p)->Wait());
  }
  ::unlink(program.c_str());
  ::rmdir(folder);
}

TEST(Process, GivingUpKillsTheChildsWholeGroup) {
  Process::Options o;
  o.time_limit = std::chrono::milliseconds(50);
  auto p = Shell("sleep 60 & echo $!; wait", o);
  const std::string out = ReadAll(p->Stdout());
  ASSERT_FALSE(p->Wait());
  const pid_t grandchild = std::stoi(out);
  // Killed, it is reaped by init; until then it is a zombie that kill(0) still finds.
  for (int i = 0; i < 200 && Alive(grandchild) && !IsZombie(grandchild); ++i) ::usleep(10000);
  EXPECT_TRUE(!Alive(grandchild) || IsZombie(grandchild));
}

TEST(Process, TheChildDiesWithTheHostKilledOutright) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(report[0]);
    Process::Options o;
    o.name = "/bin/sh";
    o.args = {"-c", "echo $$; exec sleep 60"};
    o.pipe_stdout = true;
    auto p = Process::Start(o);
    char buf[32];
    auto n = p ? (*p)->Stdout().Read(buf) : Result<std::size_t>(0);
    if (n && *n > 0) (void)!::write(report[1], buf, *n);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char buf[32] = {};
  ASSERT_GT(::read(report[0], buf, sizeof buf - 1), 0);
  ::close(report[0]);
  const pid_t child = std::atoi(buf);
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  for (int i = 0; i < 200 && Alive(child) && !IsZombie(child); ++i) ::usleep(10000);
  EXPECT_TRUE(!Alive(child) || IsZombie(child)) << "GnuPG would outlive its host";
}

}  // namespace
}  // namespace quenlow::platform
