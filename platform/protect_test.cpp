/*
 * Forks a child that restricts itself through ProtectProcess and FilterSystemCalls, probes the
 * result from inside, and sends its findings back to the parent over a pipe as text. Neither
 * restriction is lifted again, so both must land in a child: in the test runner they would bind
 * every later test. Each probe that fails adds its phrase to one string, so a single run names all
 * failures, and the parent expects that string to be empty.
 */
#include "platform/protect.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace quenlow::platform {
namespace {

// Runs check in a child process after ProtectProcess, and gives what it says ("" when all held).
std::string InProtectedChild(std::string (*check)()) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  // The child leaves through _exit, so it neither runs the exit handlers nor flushes the output
  // buffers that fork copied from the test runner.
  if (pid == 0) {
    ::close(out[0]);
    // The check runs only once both steps have succeeded. A system that refuses one of them is
    // reported as just that, not as a long list of calls that got through.
    std::string said = !ProtectProcess()      ? "ProtectProcess failed"
                       : !FilterSystemCalls() ? "FilterSystemCalls failed"
                                              : check();
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  // Read to the end before waiting: a child with more to say than the pipe holds would block in
  // write while the parent waited for its exit. The end arrives only because the parent has closed
  // its own copy of the writing end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return said;
}

// Only EPERM counts as refused. A call that fails with EBADF or ENOSYS, say, was not answered by
// the filter and is reported. Nothing may run between the call and this function that could change
// errno.
std::string Refused(const char* what, long result) {
  if (result == -1 && errno == EPERM) return "";
  return std::string(what) + " was not refused; ";
}

TEST(ProtectProcess, NoCoreNoReadersAndTheFilterRefusesWhatNothingNeeds) {
  // The lambda captures nothing, since InProtectedChild takes a plain function pointer.
  EXPECT_EQ(InProtectedChild([]() -> std::string {
              std::string s;
              rlimit core{};
              ::getrlimit(RLIMIT_CORE, &core);
              // The hard limit must be 0 as well, or the process could raise its soft limit again.
              if (core.rlim_cur != 0 || core.rlim_max != 0) s += "core files allowed; ";
              if (::prctl(PR_GET_DUMPABLE) != 0) s += "dumpable; ";
              char buf[8];
              iovec local{buf, sizeof buf}, remote{buf, sizeof buf};
              s += Refused("process_vm_readv",
                           ::syscall(SYS_process_vm_readv, ::getppid(), &local, 1, &remote, 1, 0));
              // Each refused call, with arguments that would otherwise fail some other way or
              // do no harm. The filter's tree must find the first, the last and every other.
              struct Call {
                const char* name;
                long nr;
              };
              // The order here is free, because the filter sorts its own numbers before it builds
              // the tree.
              const Call calls[] = {
                  {"kcmp", SYS_kcmp},
                  {"init_module", SYS_init_module},
                  {"finit_module", SYS_finit_module},
                  {"delete_module", SYS_delete_module},
                  {"mount", SYS_mount},
                  {"umount2", SYS_umount2},
                  {"pivot_root", SYS_pivot_root},
                  {"fsopen", SYS_fsopen},
                  {"fsconfig", SYS_fsconfig},
                  {"fsmount", SYS_fsmount},
                  {"fspick", SYS_fspick},
                  {"move_mount", SYS_move_mount},
                  {"open_tree", SYS_open_tree},
                  {"mount_setattr", SYS_mount_setattr},
                  {"kexec_load", SYS_kexec_load},
                  {"kexec_file_load", SYS_kexec_file_load},
                  {"bpf", SYS_bpf},
                  {"perf_event_open", SYS_perf_event_open},
                  {"io_uring_setup", SYS_io_uring_setup},
                  {"io_uring_enter", SYS_io_uring_enter},
                  {"io_uring_register", SYS_io_uring_register},
                  {"userfaultfd", SYS_userfaultfd},
                  {"process_vm_writev", SYS_process_vm_writev},
                  {"pidfd_getfd", SYS_pidfd_getfd},
                  {"process_madvise", SYS_process_madvise},
                  {"keyctl", SYS_keyctl},
                  {"add_key", SYS_add_key},
                  {"request_key", SYS_request_key},
                  {"setns", SYS_setns},
              };
              // The filter judges these calls by number alone, before the kernel looks at the
              // arguments, so -1 and zeros will do for all of them.
              for (const Call& c : calls) s += Refused(c.name, ::syscall(c.nr, -1, 0, 0, 0, 0, 0));
              // Typing into a terminal, however the request is spelt; other requests pass.
              s += Refused("TIOCSTI", ::syscall(SYS_ioctl, 0, TIOCSTI, "x"));
              // The kernel drops the upper half of the request, so TIOCSTI + 4294967296 is still
              // TIOCSTI to it. The filter must therefore compare the low 32 bits only.
              s += Refused("TIOCSTI with high bits",
                           ::syscall(SYS_ioctl, 0, TIOCSTI | (1L << 32), "x"));
              winsize ws;
              // Descriptor 0 need not be a terminal in a test run, so any failure other than EPERM
              // is accepted.
              if (::ioctl(0, TIOCGWINSZ, &ws) != 0 && errno == EPERM) s += "TIOCGWINSZ refused; ";
              if (::syscall(SYS_getppid) <= 0) s += "getppid refused; ";
              // A walk may give each thread its own table of descriptors.
              if (::unshare(CLONE_FILES) != 0) s += "unshare(CLONE_FILES) refused; ";
              // What the host does still works: starting a program and waiting for it.
              pid_t child;
              char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
              // Starts as a value that is not success. A status of 0 afterwards means a normal
              // exit with code 0; an exit with another code or a death by signal gives something
              // else.
              int status = -1;
              if (::posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ) != 0 ||
                  ::waitpid(child, &status, 0) != child || status != 0) {
                s += "a program could not be run; ";
              }
              return s;
            }),
            "");
}

}  // namespace
}  // namespace quenlow::platform
