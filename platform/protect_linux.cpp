#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/protect.h"

namespace quenlow::platform {
namespace {

// The system-call convention the filter is written for: this build's own.
#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned kArch = AUDIT_ARCH_RISCV64;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kArch = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr unsigned kArch = AUDIT_ARCH_S390X;
#else
constexpr unsigned kArch = 0;  // unknown: no filter
#endif

// What no part of the chain needs, where this system has it. LeakSanitizer stops the threads with
// ptrace at exit, so a sanitized build keeps ptrace.
const std::vector<unsigned>& Refused() {
  // clang-format off
  static const std::vector<unsigned> calls = {
#if defined(SYS_ptrace) && !defined(QUENLOW_SANITIZED)
      SYS_ptrace,
#endif
#define QUENLOW_REFUSE(name) static_cast<unsigned>(SYS_##name),
#ifdef SYS_process_vm_readv
      QUENLOW_REFUSE(process_vm_readv) QUENLOW_REFUSE(process_vm_writev)
#endif
#ifdef SYS_kcmp
      QUENLOW_REFUSE(kcmp)
#endif
#ifdef SYS_init_module
      QUENLOW_REFUSE(init_module)
#endif
#ifdef SYS_finit_module
      QUENLOW_REFUSE(finit_module)
#endif
#ifdef SYS_delete_module
      QUENLOW_REFUSE(delete_module)
#endif
#ifdef SYS_mount
      QUENLOW_REFUSE(mount)
#endif
#ifdef SYS_umount2
      QUENLOW_REFUSE(umount2)
#endif
#ifdef SYS_pivot_root
      QUENLOW_REFUSE(pivot_root)
#endif
#ifdef SYS_fsopen
      QUENLOW_REFUSE(fsopen) QUENLOW_REFUSE(fsconfig) QUENLOW_REFUSE(fsmount)
      QUENLOW_REFUSE(fspick) QUENLOW_REFUSE(move_mount) QUENLOW_REFUSE(open_tree)
#endif
#ifdef SYS_mount_setattr
      QUENLOW_REFUSE(mount_setattr)
#endif
#ifdef SYS_kexec_load
      QUENLOW_REFUSE(kexec_load)
#endif
#ifdef SYS_kexec_file_load
      QUENLOW_REFUSE(kexec_file_load)
#endif
#ifdef SYS_bpf
      QUENLOW_REFUSE(bpf)
#endif
#ifdef SYS_perf_event_open
      QUENLOW_REFUSE(perf_event_open)
#endif
#ifdef SYS_io_uring_setup
      QUENLOW_REFUSE(io_uring_setup) QUENLOW_REFUSE(io_uring_enter)
      QUENLOW_REFUSE(io_uring_register)
#endif
#ifdef SYS_userfaultfd
      QUENLOW_REFUSE(userfaultfd)
#endif
#undef QUENLOW_REFUSE
  };
  // clang-format on
  return calls;
}

// The filter as a classic BPF program, written out here: building it with a library at every
// start costs more than the rest of the start-up.
bool InstallFilter() {
  if (kArch == 0) return false;
  const std::vector<unsigned>& refused = Refused();
  const auto n = static_cast<unsigned char>(refused.size());
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
  std::vector<sock_filter> program;
  // Another calling convention (a 32-bit program, say) would name other calls by these numbers.
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // The x32 calls carry a high bit and have numbers of their own.
  program.push_back(
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, static_cast<unsigned char>(n + 1), 0));
#endif
  for (unsigned char i = 0; i < n; ++i) {
    // Jumps to the refusal after the last comparison and the allowing return.
    program.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refused[i], static_cast<unsigned char>(n - i), 0));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, kAllow));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
  // Installing a filter would by default also turn on the costly mitigations of speculative
  // execution for the process, which a process without a filter runs without.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &prog) ==
             0 ||
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

}  // namespace

bool ProtectProcess() {
  const rlimit none{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
  ok &= ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return ok;
}

bool FilterSystemCalls() {
  static const bool installed = InstallFilter();
  return installed;
}

}  // namespace quenlow::platform
