#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/path.h"
#include "platform/env.h"
#include "platform/process.h"

extern char** environ;

namespace quenlow::platform {
namespace {

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The child started last, killed when the host is told to stop (a probe beside it ends with the
// host anyway, by its parent-death signal and its guard).
std::atomic<pid_t> running_child{0};

// Ends the child and whatever it started in its process group.
void KillGroup(pid_t child) {
  if (::kill(-child, SIGKILL) != 0) ::kill(child, SIGKILL);
}

void EndChildAndRaise(int sig) {
  const pid_t child = running_child.load();
  if (child > 0) KillGroup(child);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Makes the termination signals end the running child first; a signal the host was started
// with ignored stays ignored.
void EndChildOnTermination() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old;
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = EndChildAndRaise;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Process::Impl {
  using Clock = std::chrono::steady_clock;

  Process* owner = nullptr;
  std::string name;
  pid_t pid = -1;
  int out = -1;       // our end of the child's standard output, non-blocking
  int err = -1;       // our end of its standard error, non-blocking
  int watch = -1;     // the caller's stream whose closing ends the child
  int pidfd = -1;     // readable once the child has ended, where the system has them (Linux)
  pid_t guard = -1;   // the guard of the child's process group (see StartGuard)
  int guard_fd = -1;  // our end of the guard's pipe: closing it ends the group
  std::optional<Clock::time_point> deadline;
  std::optional<int> status;    // the raw wait status, once the child has been reaped
  int wait_error = 0;           // why the status could not be had, when it could not
  std::optional<Error> killed;  // why the host ended the child

  // The caller's reading of standard output.
  class StdoutReader : public Reader {
   public:
    explicit StdoutReader(Impl& impl) : impl_(impl) {}
    Result<std::size_t> Read(std::span<char> buf) override {
      if (buf.empty()) return std::size_t{0};
      return impl_.Pump(buf, true);
    }

   private:
    Impl& impl_;
  };

  ~Impl() {
    CloseFd(out);
    CloseFd(err);
    CloseFd(pidfd);
    EndGuard();
  }

  // Tells the guard to end the child's process group, whatever of it is left, and waits for it.
  void EndGuard() {
    CloseFd(guard_fd);
    if (guard < 0) return;
    while (::waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    guard = -1;
  }

  void Reap(bool block) {
    if (status || pid < 0) return;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;
    // Reaped, or lost to the system (SIGCHLD ignored): either way it has ended.
    status = st;
    if (r < 0) wait_error = errno;
    CloseFd(pidfd);
    // What the child started and left behind in its group ends with it.
    EndGuard();
    pid_t mine = pid;
    running_child.compare_exchange_strong(mine, 0);
  }

  void Kill(Error why) {
    if (!status) KillGroup(pid);
    Reap(true);
    killed = std::move(why);
  }

  // Reads what standard error holds now; at its end, or on a failure, closes it.
  void DrainStderr() {
    char buf[4096];
    while (err >= 0) {
      ssize_t n = ::read(err, buf, sizeof buf);
      if (n > 0) {
        owner->KeepStderr(std::string_view(buf, static_cast<std::size_t>(n)));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || errno != EAGAIN) CloseFd(err);
        return;
      }
    }
  }

  // Waits for the child's standard output to give something (into buf, when reading it) or for
  // the child to end, draining standard error and watching the caller's stream meanwhile. Gives
  // the bytes read, 0 at the end of standard output or once the child has ended. With a pidfd
  // the child's end wakes the wait itself; without, the child is looked at after naps that grow
  // from 1 to 100 ms.
  Result<std::size_t> Pump(std::span<char> buf, bool reading) {
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
      if (killed) return Fail(*killed);
      Reap(false);
      if (status) {
        // Ended: what it wrote is in the pipes, and a process it left behind may hold them open.
        DrainStderr();
        CloseFd(err);
        if (reading && out >= 0) {
          ssize_t n;
          do {
            n = ::read(out, buf.data(), buf.size());
          } while (n < 0 && errno == EINTR);
          if (n > 0) return static_cast<std::size_t>(n);
        }
        CloseFd(out);
        return std::size_t{0};
      }
      auto wait = nap;
      if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) {
          Kill(Error{name + ": killed: it did not end in time"});
          continue;
        }
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
      }
      constexpr nfds_t kNone = 4;
      pollfd fds[kNone];
      nfds_t n = 0;
      const nfds_t out_at = reading && out >= 0 ? n++ : kNone;
      if (out_at < kNone) fds[out_at] = {out, POLLIN, 0};
      const nfds_t err_at = err >= 0 ? n++ : kNone;
      if (err_at < kNone) fds[err_at] = {err, POLLIN, 0};
      // Only a hang-up is asked for: nothing is written to the caller's stream here.
      const nfds_t watch_at = watch >= 0 ? n++ : kNone;
      if (watch_at < kNone) fds[watch_at] = {watch, 0, 0};
      const nfds_t end_at = pidfd >= 0 ? n++ : kNone;
      int timeout = static_cast<int>(wait.count());
      if (end_at < kNone) {
        // The child's end wakes the poll: it waits as long as the time limit lets it.
        fds[end_at] = {pidfd, POLLIN, 0};
        timeout = -1;
        if (deadline) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
          timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
      }
      const int ready = ::poll(fds, n, timeout);
      if (ready < 0 && errno != EINTR) return Fail(std::string("poll: ") + ::strerror(errno));
      if (ready <= 0) {
        nap = std::min(nap * 2, std::chrono::milliseconds(100));
        continue;
      }
      nap = std::chrono::milliseconds(1);
      if (watch_at < kNone && fds[watch_at].revents != 0) {
        if ((fds[watch_at].revents & POLLNVAL) != 0) {
          watch = -1;  // not a stream that can be watched
        } else {
          Kill(Error{name + ": killed: its output has no reader any more", ErrorCode::kEndOfInput});
          continue;
        }
      }
      if (err_at < kNone && fds[err_at].revents != 0) DrainStderr();
      if (out_at < kNone && fds[out_at].revents != 0) {
        ssize_t got = ::read(out, buf.data(), buf.size());
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) {
          CloseFd(out);
          return std::size_t{0};
        }
        if (errno != EINTR && errno != EAGAIN)
          return Fail(std::string("read |0: ") + ::strerror(errno));
      }
    }
  }
};

Result<std::string> LookPath(std::string_view name, const System& sys) {
  return LookPathIn(name, GetEnv("PATH").value_or(""), sys);
}

Result<std::string> LookPathIn(std::string_view name, std::string_view path_list, const System&) {
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (IsExecutable(n)) return n;
    return Fail("exec: \"" + n + "\": not an executable file");
  }
  for (const std::string& dir : SplitList(path_list, System::Current())) {
    if (dir.empty() || dir[0] != '/') continue;  // relative: never the working directory
    std::string candidate = dir + "/" + n;
    if (IsExecutable(candidate)) return candidate;
  }
  return Fail("exec: \"" + n + "\": executable file not found in $PATH");
}

namespace {

// A pipe whose ends are closed when a program is started. macOS has no pipe2: there the ends are
// marked right after they are made, which is safe because the host starts programs from one
// thread only.
int CloseOnExecPipe(int fds[2]) {
#if defined(__APPLE__)
  if (::pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      const int e = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      fds[0] = fds[1] = -1;
      errno = e;
      return -1;
    }
  }
  return 0;
#else
  return ::pipe2(fds, O_CLOEXEC);
#endif
}

}  // namespace

namespace {

// The signals a launcher may have told the host to ignore or block; an ignored signal stays
// ignored across exec, so a child gets their default action back.
constexpr int kResetSignals[] = {SIGPIPE, SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGCHLD,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU};

// Closes every descriptor from first on, in a child between fork and exec: only calls that are
// safe there.
void CloseFrom(int first) {
#if defined(__linux__) && defined(SYS_close_range)
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#elif defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
  ::closefrom(first);
  return;
#endif
  // Kernels before 5.9, and macOS: every descriptor the limit allows.
  long last = ::sysconf(_SC_OPEN_MAX);
  if (last < 0 || last > 1 << 20) last = 1 << 20;
  for (int fd = first; fd < last; ++fd) ::close(fd);
}

// The child's side of Start, between fork and exec: its own process group, death with the host
// on Linux, the three streams and nothing else, default signals, then the program. Tells the
// parent through report why exec failed. With a go pipe (its two ends), it waits for the host's
// word before anything else: the host gives it once the child's guard is in place, and a host
// that dies before then leaves a child that ends without starting anything.
[[noreturn]] void BecomeChild(pid_t host, const int streams[3], int report, const char* path,
                              char* const argv[], char* const envp[], bool no_terminal,
                              const int go[2]) {
  if (go[0] >= 0) {
    ::close(go[1]);
    char word = 0;
    ssize_t n;
    do {
      n = ::read(go[0], &word, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) ::_exit(127);
    ::close(go[0]);
  }
  // A session of its own is a process group of its own too.
  if (no_terminal) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
  }
#if defined(__linux__)
  // The host may have died before this took effect; then its parent is another process already.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) ::_exit(127);
#else
  (void)host;
#endif
  // First above every descriptor the streams might have used, then into place.
  int high[4];
  for (int i = 0; i < 3; ++i) high[i] = ::fcntl(streams[i], F_DUPFD, 4);
  high[3] = ::fcntl(report, F_DUPFD, 4);
  int err = 0;
  for (int i = 0; i < 4; ++i) {
    if (high[i] < 0 || ::dup2(high[i], i) < 0) err = errno != 0 ? errno : EBADF;
  }
  if (err == 0 && ::fcntl(3, F_SETFD, FD_CLOEXEC) == 0) {
    CloseFrom(4);
    for (int sig : kResetSignals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    err = errno;
  }
  const int fd = high[3] >= 0 ? 3 : report;
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The guard of a child's process group (Process::Start): a member of the child's process group, so
// that the group's id can't be given to another group while it lives, holding nothing but the
// reading end of a pipe whose writing end only the host holds. That end closes when the host is
// done with the child or dies in any way, SIGKILL included; the guard then kills the group, itself
// with it. Only calls that are safe between fork and exec.
[[noreturn]] void BecomeGuard(pid_t group, int watch) {
  ::setpgid(0, group);
  for (int sig : kResetSignals) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the host's stays open in it, its standard streams least of all: the browser
  // must see the host's output end when the host does.
  if (watch != 0 && ::dup2(watch, 0) < 0) ::_exit(1);
  CloseFrom(1);
  char c;
  while (::read(0, &c, 1) < 0 && errno == EINTR) {
  }
  ::kill(-group, SIGKILL);
  ::_exit(0);
}

}  // namespace

void RestoreDefaultSignals() {
  for (int sig : {SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

Result<std::unique_ptr<Process>> Process::Start(const Options& o) {
  std::optional<std::string> path_list;
  if (o.environment) {
    path_list = "";
    for (const std::string& variable : *o.environment) {
      if (variable.starts_with("PATH=")) path_list = variable.substr(5);
    }
  }
  auto path = path_list ? LookPathIn(o.name, *path_list) : LookPath(o.name);
  if (!path) return Fail(path.error());

  // Everything the child needs is made here, before fork: between fork and exec it may not
  // allocate.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1}, guard[2] = {-1, -1};
  int go[2] = {-1, -1};
  int null_in = -1, null_out = -1;
  auto CloseAll = [&] {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1], &guard[0],
                    &guard[1], &go[0], &go[1], &null_in, &null_out}) {
      CloseFd(*fd);
    }
  };
  auto Failed = [&](const char* what) {
    const int e = errno;
    CloseAll();
    // Out of descriptors, memory or processes: the program may well be there.
    const bool exhausted = e == EMFILE || e == ENFILE || e == ENOMEM || e == EAGAIN;
    return Fail(std::string(what) + ": " + ::strerror(e),
                exhausted ? ErrorCode::kOutOfResources : ErrorCode::kFailed);
  };
  if (o.pipe_stdout && CloseOnExecPipe(out) != 0) return Failed("pipe");
  if (o.collect_stderr && CloseOnExecPipe(err) != 0) return Failed("pipe");
  if (CloseOnExecPipe(report) != 0) return Failed("pipe");
  // A child in a session of its own has a group that no guard can join (see BecomeGuard).
  if (!o.no_terminal && (CloseOnExecPipe(guard) != 0 || CloseOnExecPipe(go) != 0))
    return Failed("pipe");
  if (o.stdin_file == nullptr && (null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
    return Failed("open /dev/null");
  if ((!o.pipe_stdout || !o.collect_stderr) &&
      (null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)
    return Failed("open /dev/null");
  const int streams[3] = {
      o.stdin_file != nullptr ? static_cast<int>(o.stdin_file->handle()) : null_in,
      o.pipe_stdout ? out[1] : null_out,
      o.collect_stderr ? err[1] : null_out,
  };

  std::vector<std::string> args{o.name};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = o.environment.value_or(std::vector<std::string>());
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  EndChildOnTermination();
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    BecomeChild(host, streams, report[1], path->c_str(), argv.data(),
                o.environment ? envp.data() : environ, o.no_terminal, go);
  }
  if (pid < 0) return Failed(("fork/exec " + *path).c_str());
  // Also from here, so that the group exists before the host may need to kill it (a child that
  // starts a session makes its group itself: setsid fails in a group leader).
  if (!o.no_terminal) ::setpgid(pid, pid);
  // The child's parent-death signal reaches the child alone; what it starts in its group (the
  // real GnuPG under a wrapper script, say) is ended by a guard, whose pipe closes with the host
  // however it ends. Started while the child starts its program, which takes longer.
  pid_t guard_pid = -1;
  if (guard[1] >= 0) {
    guard_pid = ::fork();
    if (guard_pid == 0) BecomeGuard(pid, guard[0]);
    if (guard_pid < 0) {
      const int e = errno;
      KillGroup(pid);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      errno = e;
      return Failed("fork");
    }
    ::setpgid(guard_pid, pid);
    // The guard is in the group: the child may start its program, and nothing it starts can
    // outlive the host any more, however soon the host dies.
    CloseFd(go[0]);
    const char word = 1;
    while (::write(go[1], &word, 1) < 0 && errno == EINTR) {
    }
    CloseFd(go[1]);
  }
  // Only the child and the guard hold the writing ends now, so the reading ends see the end
  // when they do.
  for (int* fd : {&out[1], &err[1], &report[1], &guard[0], &null_in, &null_out}) CloseFd(*fd);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  CloseFd(report[0]);
  if (got > 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    CloseFd(guard[1]);  // the guard ends the group, and itself
    while (guard_pid > 0 && ::waitpid(guard_pid, &st, 0) < 0 && errno == EINTR) {
    }
    errno = exec_error;
    return Failed(("fork/exec " + *path).c_str());
  }
  running_child.store(pid);

  std::unique_ptr<Process> p(new Process());
  p->impl_.reset(new Impl());
  Impl& impl = *p->impl_;
  impl.owner = p.get();
  impl.pid = pid;
  impl.guard = guard_pid;
  impl.guard_fd = std::exchange(guard[1], -1);
  p->status_prefix_ = o.status_prefix;
  impl.name = o.name;
#if defined(__linux__) && defined(SYS_pidfd_open)
  // Closed on exec by the system. Refused by kernels before 5.3: the naps stand in.
  impl.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  // Our ends never block: the child's output is read as it comes, watching the rest meanwhile.
  for (int fd : {out[0], err[0]}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  impl.out = std::exchange(out[0], -1);
  impl.err = std::exchange(err[0], -1);
  if (o.ends_with) impl.watch = static_cast<int>(*o.ends_with);
  if (o.time_limit.count() > 0) impl.deadline = Impl::Clock::now() + o.time_limit;
  if (o.pipe_stdout) p->stdout_ = std::make_unique<Impl::StdoutReader>(impl);
  return p;
}

Result<ExitStatus> Process::WaitForChild() {
  Impl& impl = *impl_;
  while (!impl.status) {
    if (auto pumped = impl.Pump({}, false); !pumped) {
      if (!impl.status) impl.Kill(pumped.error());
      break;
    }
  }
  CloseStdout();
  if (impl.killed) return Fail(*impl.killed);
  if (impl.wait_error != 0) return Fail(std::string("wait: ") + ::strerror(impl.wait_error));
  const int status = *impl.status;
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
    s.core_dumped = WCOREDUMP(status);
  }
  return s;
}

void Process::KillChild() {
  if (!impl_->status) impl_->Kill(Error{impl_->name + ": killed: not wanted any more"});
}

void Process::ImplDeleter::operator()(Impl* impl) const { delete impl; }

void Process::CloseStdout() { CloseFd(impl_->out); }

}  // namespace quenlow::platform
