#include <algorithm>
#include <thread>

#include "platform/threads.h"

namespace quenlow::platform {

// A thread's stack takes 1 MiB of address space by default, and the heap is one for the process.
void SetThreadResources(std::size_t, std::size_t) {}

std::size_t AllowedCpus() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t UsableCpus() {
  static const std::size_t cpus = AllowedCpus();
  return cpus;
}

}  // namespace quenlow::platform
