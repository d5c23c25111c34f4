#include <sys/resource.h>
#include <sys/types.h>
#if defined(__FreeBSD__)
#include <sys/procctl.h>
#elif defined(__APPLE__)
#if __has_include(<sys/ptrace.h>)
#include <sys/ptrace.h>
#else
// Not every SDK that builds for macOS ships <sys/ptrace.h>; the call and its request number are
// part of the system's stable interface.
extern "C" int ptrace(int request, pid_t pid, char* addr, int data);
#define PT_DENY_ATTACH 31
#endif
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
