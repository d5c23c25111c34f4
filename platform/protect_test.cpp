#include <errno.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/protect.h"

extern char** environ;

namespace quenlow::platform {
namespace {

// Runs check in a child process after ProtectProcess, and gives what it says ("" when all held).
std::string InProtectedChild(std::string (*check)()) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string said = !ProtectProcess()      ? "ProtectProcess failed"
                       : !FilterSystemCalls() ? "FilterSystemCalls failed"
                                              : check();
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return said;
}

std::string Refused(const char* what, long result) {
  if (result == -1 && errno == EPERM) return "";
  return std::string(what) + " was not refused; ";
}

TEST(ProtectProcess, NoCoreNoReadersAndTheFilterRefusesWhatNothingNeeds) {
  EXPECT_EQ(InProtectedChild([]() -> std::string {
              std::string s;
              rlimit core{};
              ::getrlimit(RLIMIT_CORE, &core);
              if (core.rlim_cur != 0 || core.rlim_max != 0) s += "core files allowed; ";
              if (::prctl(PR_GET_DUMPABLE) != 0) s += "dumpable; ";
              char buf[8];
              iovec local{buf, sizeof buf}, remote{buf, sizeof buf};
              s += Refused("process_vm_readv",
                           ::syscall(SYS_process_vm_readv, ::getppid(), &local, 1, &remote, 1, 0));
              s += Refused("io_uring_setup", ::syscall(SYS_io_uring_setup, 1, nullptr));
              s += Refused("userfaultfd", ::syscall(SYS_userfaultfd, 0));
              s += Refused("bpf", ::syscall(SYS_bpf, 0, nullptr, 0));
              s += Refused("mount", ::syscall(SYS_mount, "none", "/", "tmpfs", 0, nullptr));
              // What the host does still works: starting a program and waiting for it.
              pid_t child;
              char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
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
