#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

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

// Our end of a pipe from the child.
class PipeReader : public Reader {
 public:
  explicit PipeReader(int fd) : fd_(fd) {}
  ~PipeReader() override { Close(); }
  Result<std::size_t> Read(std::span<char> buf) override {
    if (fd_ < 0) return std::size_t{0};
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Fail(std::string("read |0: ") + ::strerror(errno));
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string> LookPath(std::string_view name, const System&) {
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (IsExecutable(n)) return n;
    return Fail("exec: \"" + n + "\": not an executable file");
  }
  for (const std::string& dir : SplitList(GetEnv("PATH").value_or(""), System::Current())) {
    if (dir.empty() || dir[0] != '/') continue;  // relative: never the working directory
    std::string candidate = dir + "/" + n;
    if (IsExecutable(candidate)) return candidate;
  }
  return Fail("exec: \"" + n + "\": executable file not found in $PATH");
}

struct Process::Impl {
  pid_t pid = -1;
  PipeReader* out = nullptr;
  std::thread drain;
};

Result<std::unique_ptr<Process>> Process::Start(const Options& o) {
  auto path = LookPath(o.name);
  if (!path) return Fail(path.error());

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  auto CloseAll = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (o.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0)
    return Fail(std::string("pipe: ") + ::strerror(errno));
  if (o.collect_stderr && ::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    CloseAll();
    return Fail(std::string("pipe: ") + ::strerror(e));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (o.stdin_file != nullptr) {
    posix_spawn_file_actions_adddup2(&fa, static_cast<int>(o.stdin_file->handle()), 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (o.pipe_stdout) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (o.collect_stderr) {
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with the default action for the signals that a launcher may have told the
  // host to ignore (an ignored signal stays ignored across exec), and with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t reset;
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM,
                  SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&reset, sig);
  }
  posix_spawnattr_setsigdefault(&attr, &reset);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args{o.name};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::unique_ptr<Process> p(new Process());
  p->impl_.reset(new Impl());
  if (o.collect_stderr) {
    // Standard error is drained while the caller reads standard output, so the child never
    // blocks on a full pipe. The thread starts first: without one, nothing is started.
    int fd = err[0];
    std::string* sink = &p->stderr_;
    try {
      p->impl_->drain = std::thread([fd, sink] {
        char buf[4096];
        for (;;) {
          ssize_t n = ::read(fd, buf, sizeof buf);
          if (n > 0) {
            sink->append(buf, static_cast<std::size_t>(n));
          } else if (n == 0 || errno != EINTR) {
            break;
          }
        }
        ::close(fd);
      });
      err[0] = -1;  // the thread's now
    } catch (const std::system_error& e) {
      posix_spawn_file_actions_destroy(&fa);
      posix_spawnattr_destroy(&attr);
      CloseAll();
      return Fail(std::string("start a thread for standard error: ") + e.what());
    }
  }

  pid_t pid;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // Only the child holds the writing ends now, so the reading ends see the end when it does.
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  out[1] = err[1] = -1;
  if (rc != 0) {
    if (p->impl_->drain.joinable()) p->impl_->drain.join();
    p->waited_ = true;
    CloseAll();
    return Fail("fork/exec " + *path + ": " + ::strerror(rc));
  }
  p->impl_->pid = pid;
  if (o.pipe_stdout) {
    auto reader = std::make_unique<PipeReader>(out[0]);
    p->impl_->out = reader.get();
    p->stdout_ = std::move(reader);
  }
  return p;
}

Result<ExitStatus> Process::WaitForChild() {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(impl_->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  int wait_errno = errno;
  if (impl_->drain.joinable()) impl_->drain.join();
  if (impl_->out != nullptr) impl_->out->Close();
  if (r < 0) return Fail(std::string("wait: ") + ::strerror(wait_errno));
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

void Process::ImplDeleter::operator()(Impl* impl) const { delete impl; }

void Process::CloseStdout() {
  if (impl_->out != nullptr) impl_->out->Close();
}

}  // namespace quenlow::platform
