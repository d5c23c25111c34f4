#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/file.h"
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
// The text of a small file of /proc or /sys (whose sizes say nothing), or nothing where it can't
// be read or holds more than such a file does.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  auto file = File::OpenForReading(path);
  if (!file) return std::nullopt;
  constexpr std::size_t kMost = 64 << 10;
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = (*file)->Read(buf);
    if (!n || text.size() + *n > kMost) return std::nullopt;
    if (*n == 0) return text;
    text.append(buf, *n);
  }
}

// The CPUs the control group's quota gives, where one is set.
std::optional<std::size_t> CgroupCpus() {
  const auto groups = ReadSmallFile("/proc/self/cgroup");
  if (!groups) return std::nullopt;
  return CpusOfControlGroup(*groups, ReadSmallFile);
}
#endif

std::size_t FindUsableCpus() {
  std::size_t cpus = AllowedCpus();
#if defined(__linux__)
  if (auto quota = CgroupCpus()) cpus = std::min(cpus, *quota);
#endif
  return cpus;
}

}  // namespace

std::size_t AllowedCpus() {
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t UsableCpus() {
  static const std::size_t cpus = FindUsableCpus();
  return cpus;
}

}  // namespace quenlow::platform
