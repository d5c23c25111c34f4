#include <sys/resource.h>

#include <algorithm>

#include "platform/threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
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

}  // namespace quenlow::platform
