#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;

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
#ifdef SYS_pidfd_getfd
      QUENLOW_REFUSE(pidfd_getfd)
#endif
#ifdef SYS_process_madvise
      QUENLOW_REFUSE(process_madvise)
#endif
#ifdef SYS_keyctl
      QUENLOW_REFUSE(keyctl) QUENLOW_REFUSE(add_key) QUENLOW_REFUSE(request_key)
#endif
#ifdef SYS_setns
      QUENLOW_REFUSE(setns)
#endif
#undef QUENLOW_REFUSE
  };
  // clang-format on
  return calls;
}

// Where the low half of an argument lies in seccomp_data.
constexpr std::uint32_t LowHalfOfArgument(int i) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i +
                                    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

// A classic BPF program with its jumps to the two returns at its end filled in last.
class Program {
 public:
  void Add(sock_filter f) { code_.push_back(f); }
  // A comparison with number that jumps to the refusal when equal, and, when last is set, to
  // the allowing return when not.
  void RefuseIfEqual(std::uint32_t number, bool last) {
    if (last) to_allow_.push_back(code_.size());
    to_refuse_.push_back(code_.size());
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 0));
  }
  // The refused numbers, sorted, as a search tree: "at or above the middle one?" until at most
  // kLeaf are left, then a comparison with each. The system runs the filter for every call
  // number when it is installed, to learn which calls it always allows: a chain of comparisons
  // would cost that the length of the list for every call, a tree its depth.
  void RefuseAny(const std::vector<unsigned>& sorted, std::size_t lo, std::size_t hi) {
    constexpr std::size_t kLeaf = 4;
    if (hi - lo <= kLeaf) {
      for (std::size_t i = lo; i < hi; ++i) RefuseIfEqual(sorted[i], i + 1 == hi);
      return;
    }
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t at = code_.size();
    Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, sorted[mid], 0, 0));
    RefuseAny(sorted, lo, mid);
    code_[at].jt = static_cast<unsigned char>(code_.size() - at - 1);
    RefuseAny(sorted, mid, hi);
  }
  // The two returns, and every jump to them.
  std::vector<sock_filter> Finish(std::uint32_t allow, std::uint32_t refuse) {
    const std::size_t allow_at = code_.size(), refuse_at = allow_at + 1;
    Add(BPF_STMT(BPF_RET | BPF_K, allow));
    Add(BPF_STMT(BPF_RET | BPF_K, refuse));
    for (std::size_t i : to_allow_) code_[i].jf = static_cast<unsigned char>(allow_at - i - 1);
    for (std::size_t i : to_refuse_) code_[i].jt = static_cast<unsigned char>(refuse_at - i - 1);
    return std::move(code_);
  }
  std::size_t size() const { return code_.size(); }

 private:
  std::vector<sock_filter> code_;
  std::vector<std::size_t> to_allow_, to_refuse_;
};

// The filter as a classic BPF program, written out here: building it with a library at every
// start costs more than the rest of the start-up. Installing it costs about a microsecond for
// each instruction, which the tree keeps few.
std::vector<sock_filter> FilterProgram() {
  std::vector<unsigned> refused = Refused();
  std::sort(refused.begin(), refused.end());
  Program p;
  // Another calling convention (a 32-bit program, say) would name other calls by these numbers.
  p.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  p.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  p.Add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  p.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // The x32 calls carry a high bit and have numbers of their own: refused.
  p.Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  p.Add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
#endif
  // TIOCSTI would type into the terminal a process shares (the kernel reads the request as 32
  // bits): "ioctl", then its request.
  p.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 3));
  p.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, LowHalfOfArgument(1)));
  p.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCSTI, 0, 1));
  p.Add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  p.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  p.RefuseAny(refused, 0, refused.size());
  return p.Finish(SECCOMP_RET_ALLOW, kRefuse);
}

bool InstallFilter() {
  if (kArch == 0) return false;
  std::vector<sock_filter> program = FilterProgram();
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
