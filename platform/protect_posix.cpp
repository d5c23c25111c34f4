#include <sys/resource.h>
#include <sys/types.h>
#if defined(__FreeBSD__)
#include <sys/procctl.h>
#elif defined(__APPLE__)
#include <sys/ptrace.h>
#endif

#include "platform/protect.h"

namespace quenlow::platform {

bool ProtectProcess() {
  const rlimit none{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
#if defined(__FreeBSD__)
  int disable = PROC_TRACE_CTL_DISABLE;
  ok &= ::procctl(P_PID, ::getpid(), PROC_TRACE_CTL, &disable) == 0;
#elif defined(__APPLE__)
  ok &= ::ptrace(PT_DENY_ATTACH, 0, nullptr, 0) == 0;
#endif
  return ok;
}

bool FilterSystemCalls() { return false; }

}  // namespace quenlow::platform
