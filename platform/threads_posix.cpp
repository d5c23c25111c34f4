#include "platform/threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

namespace quenlow::platform {

void SetThreadResources(std::size_t stack_bytes, int heaps) {
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    if (::pthread_attr_setstacksize(&attr, stack_bytes) == 0) ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
  }
  ::mallopt(M_ARENA_MAX, heaps);
#else
  (void)stack_bytes;
  (void)heaps;
#endif
}

}  // namespace quenlow::platform
