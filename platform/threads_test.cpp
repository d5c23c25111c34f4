#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace quenlow::platform {
namespace {

TEST(UsableCpus, AQuotaGivesWhatItCoversRoundedUp) {
  const struct {
    long long quota, period;
    std::optional<std::size_t> cpus;
  } cases[] = {
      {-1, 100000, std::nullopt}, {0, 100000, std::nullopt}, {100000, 0, std::nullopt},
      {50000, 100000, 1},         {100000, 100000, 1},       {150000, 100000, 2},
      {200000, 100000, 2},        {1600000, 100000, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(CpusOfQuota(c.quota, c.period), c.cpus) << c.quota;
}

TEST(UsableCpus, TheControlGroupsQuotaIsReadFromItsFiles) {
  // The files of a machine with a group at /app in each hierarchy.
  const std::map<std::string, std::string> files = {
      {"/sys/fs/cgroup/app/cpu.max", "250000 100000\n"},
      {"/sys/fs/cgroup/none/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/bad/cpu.max", "lots 100000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/app/cpu.cfs_quota_us", "150000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"},
      {"/sys/fs/cgroup/cpu/free/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/free/cpu.cfs_period_us", "100000\n"},
  };
  const auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  const struct {
    const char* cgroup;
    std::optional<std::size_t> cpus;
  } cases[] = {
      {"0::/app\n", 3},
      {"0::/none\n", std::nullopt},
      {"0::/bad\n", std::nullopt},
      {"0::/missing\n", std::nullopt},
      {"12:memory:/app\n4:cpu,cpuacct:/app\n", 2},
      {"4:cpuacct,cpu:/app\n", 2},
      {"4:cpuset:/app\n", std::nullopt},  // no cpu controller
      {"4:cpu:/free\n", std::nullopt},    // a v1 group without a quota
      {"4:cpu:/free\n0::/app", 3},        // no line feed at the end
      {"", std::nullopt},
      {"garbage\n::\n:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CpusOfControlGroup(c.cgroup, read), c.cpus) << c.cgroup;
  // A v1 group without a quota: its period, which says nothing then, is not read.
  std::vector<std::string> asked;
  EXPECT_EQ(CpusOfControlGroup("4:cpu:/free\n",
                               [&](const std::string& path) {
                                 asked.push_back(path);
                                 return read(path);
                               }),
            std::nullopt);
  EXPECT_EQ(asked, std::vector<std::string>{"/sys/fs/cgroup/cpu/free/cpu.cfs_quota_us"});
}

TEST(UsableCpus, TheAffinityMaskBoundsThem) {
  // In a child that may run on one CPU only, found there for the first time.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    std::size_t n = ::sched_setaffinity(0, sizeof one, &one) == 0 ? UsableCpus() : 0;
    (void)!::write(fds[1], &n, sizeof n);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::size_t n = 0;
  ASSERT_EQ(::read(fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(n, 1u);
  EXPECT_GE(UsableCpus(), 1u);
}

}  // namespace
}  // namespace quenlow::platform
