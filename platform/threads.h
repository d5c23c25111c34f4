// The threads the process starts: their stacks, and the C library's heaps they allocate from.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::platform {

/// Makes every thread started from now on (std::thread's among them) take a stack of
/// stack_bytes in place of the system's default (the stack limit: 8 MiB on most Linux systems),
/// and the C library's allocator keep at most one heap (arena) for each of threads threads, and
/// never more than a quarter of the process's address-space limit can hold, where one is set:
/// each heap reserves 64 MiB of address space, and heaps past the limit would leave none for
/// what the process allocates. Where the system offers neither setting (macOS, the BSDs,
/// Windows, whose defaults are small already), it does nothing. Call it before the process
/// starts threads.
void SetThreadResources(std::size_t stack_bytes, std::size_t threads);

/// The CPUs the process's affinity mask allows, where the system has one (Linux), else the
/// machine's hardware threads. At least 1. One system call: no file is read.
std::size_t AllowedCpus();

/// How many CPUs the process may use at once: the CPUs its affinity mask allows, and no more
/// than its control group's CPU quota gives (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
/// cpu.cfs_period_us, rounded up), where the system has them; else the machine's hardware
/// threads. At least 1. Found once, at the first call.
std::size_t UsableCpus();

/// The CPUs a quota of quota microseconds every period gives (rounded up); nothing for no
/// quota (a negative quota, or 0). Used by tests.
std::optional<std::size_t> CpusOfQuota(long long quota, long long period);

/// The CPUs the quota of the control group that cgroup (the text of /proc/self/cgroup) names
/// gives: its unified hierarchy's group ("0::/path", cpu.max) or its v1 cpu controller's
/// ("4:cpu,cpuacct:/path", cpu.cfs_quota_us over cpu.cfs_period_us), read through read, which
/// gives a file's text or nothing. Nothing where no quota is set or none can be read. Used by
/// tests.
std::optional<std::size_t> CpusOfControlGroup(
    std::string_view cgroup,
    const std::function<std::optional<std::string>(const std::string&)>& read);

}  // namespace quenlow::platform
