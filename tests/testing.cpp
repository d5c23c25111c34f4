/*
 * Runs a test's callback in a forked child, so that a change of user or mounts stays out of the
 * test process. Both entry points hand one helper a setup step and the callback; the child runs
 * them in that order and sends the resulting string back through a pipe. Its exit status tells the
 * parent whether that string counts.
 */
#include "tests/testing.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace quenlow::testing {

namespace {

// Runs fn in a forked child and returns what it wrote, or nullopt when the child ended with
// status 2 (set up failed in a way that means "not possible here").
std::optional<std::string> RunInChild(const std::function<bool()>& setup,
                                      const std::function<std::string()>& fn) {
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(p[0]);
    if (!setup()) ::_exit(2);
    std::string out = fn();
    std::size_t off = 0;
    while (off < out.size()) {
      ssize_t n = ::write(p[1], out.data() + off, out.size() - off);
      if (n <= 0) ::_exit(4);
      off += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  // Read to end of file before waitpid: a child whose output overfills the pipe blocks until it is
  // drained, so waiting first would hang both.
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the child failed, status " + std::to_string(status));
  }
  return out;
}

bool WriteFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  // One write carries the whole text, since an id map accepts only one; a short write counts as
  // failure.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<std::string> RunInMountNamespace(const std::function<std::string()>& fn) {
  return RunInChild(
      [] {
        if (::unshare(CLONE_NEWNS) != 0) {
          // Without the right to make one, a user namespace of our own grants it.
          uid_t uid = ::getuid();
          // Both ids are read before unshare, as they show as the overflow id in an unmapped user
          // namespace.
          gid_t gid = ::getgid();
          if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
          // Without privilege, the kernel refuses gid_map until setgroups is denied.
          WriteFile("/proc/self/setgroups", "deny");
          // Uid 1000 gives "1000 1000 1": the same number inside and outside, for one id.
          if (!WriteFile("/proc/self/uid_map",
                         std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
              !WriteFile("/proc/self/gid_map",
                         std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            return false;
          }
        }
        // Mounts made here stay here.
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      },
      fn);
}

std::string RunUnprivileged(const std::function<std::string()>& fn) {
  auto out = RunInChild(
      [] {
        if (::geteuid() != 0) return true;
        const gid_t nobody = 65534;
        // The user changes last, because setuid gives up the right to change groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
          ::_exit(3);
        }
        return true;
      },
      fn);
  if (!out) throw std::runtime_error("the unprivileged child could not start");
  return *out;
}

}  // namespace quenlow::testing
