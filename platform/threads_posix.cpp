#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace quenlow::platform {

void SetThreadResources(std::size_t stack_bytes, std::size_t threads) {
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    if (::pthread_attr_setstacksize(&attr, stack_bytes) == 0) ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
  }
  // What glibc reserves for each heap but the first on 64-bit systems (HEAP_MAX_SIZE).
  constexpr rlim_t kHeapReserve = rlim_t{64} << 20;
  std::size_t heaps = std::max<std::size_t>(threads, 1);
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    heaps = std::min<std::size_t>(heaps, std::max<rlim_t>(limit.rlim_cur / 4 / kHeapReserve, 1));
  }
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::size_t>(heaps, 1024)));
#else
  (void)stack_bytes;
  (void)threads;
#endif
}

namespace {

#if defined(__linux__)
// The CPUs the control group's quota gives, where one is set: the process's own group of the
// unified hierarchy (cpu.max, "max 100000" or "200000 100000"), else of the v1 cpu controller.
std::optional<std::size_t> CgroupCpus() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // "0::/path" (v2), "4:cpu,cpuacct:/path" (v1).
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
      std::string quota;
      long long period = 0;
      if (max >> quota >> period && quota != "max") {
        try {
          if (auto cpus = CpusOfQuota(std::stoll(quota), period)) return cpus;
        } catch (const std::exception&) {
        }
      }
      continue;
    }
    std::stringstream list(controllers);
    for (std::string c; std::getline(list, c, ',');) {
      if (c != "cpu") continue;
      for (const std::string root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        long long quota = 0, period = 0;
        std::ifstream q(root + path + "/cpu.cfs_quota_us");
        std::ifstream p(root + path + "/cpu.cfs_period_us");
        if (q >> quota && p >> period) return CpusOfQuota(quota, period);
      }
    }
  }
  return std::nullopt;
}
#endif

std::size_t FindUsableCpus() {
#if defined(__linux__)
  cpu_set_t set;
  std::size_t cpus = ::sched_getaffinity(0, sizeof set, &set) == 0
                         ? static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)))
                         : std::max(1u, std::thread::hardware_concurrency());
  if (auto quota = CgroupCpus()) cpus = std::min(cpus, *quota);
  return cpus;
#else
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

}  // namespace

std::size_t UsableCpus() {
  static const std::size_t cpus = FindUsableCpus();
  return cpus;
}

}  // namespace quenlow::platform
