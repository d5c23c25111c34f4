#include "tests/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quenlow::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

HostRun RunHost(const HostOptions& o) {
  int in[2], out[2], err[2];
  Check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  // Input that fits the pipe is written at once; more is written while the host reads it.
  const bool stream = o.input.size() > 60000;
  std::size_t written = 0;
  if (!stream) {
    Check(::write(in[1], o.input.data(), o.input.size()) == static_cast<ssize_t>(o.input.size()),
          "write input");
    written = o.input.size();
    ::close(in[1]);
    in[1] = -1;
  } else {
    ::signal(SIGPIPE, SIG_IGN);  // the host may stop reading: a failed write, not a signal
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  if (o.close_stdout) ::close(out[0]);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    vars[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
  }
  for (const auto& [k, v] : o.env) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings{o.program};
  arg_strings.insert(arg_strings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // fork and exec by hand, to give the host what a launcher may leave it. Between the two only
  // calls that are safe there.
  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : o.leaked_fds) ::fcntl(fd, F_SETFD, 0);
    if (!o.limits.empty()) {
      // What the test runner left open would take descriptors the limit is there to count.
      for (int fd = 3; fd < 1024; ++fd) {
        if (std::find(o.leaked_fds.begin(), o.leaked_fds.end(), fd) == o.leaked_fds.end())
          ::close(fd);
      }
    }
    for (const auto& [resource, value] : o.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
    // The host gets the broken-pipe signal's default action, whatever the test runner set.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, o.ignore_sigchld ? SIG_IGN : SIG_DFL);
    sigset_t mask;
    if (o.block_signals) {
      sigfillset(&mask);
    } else {
      sigemptyset(&mask);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(o.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  HostRun r;
  std::vector<pollfd> fds;
  if (!o.close_stdout) fds.push_back({out[0], POLLIN, 0});
  fds.push_back({err[0], POLLIN, 0});
  if (in[1] >= 0) fds.push_back({in[1], POLLOUT, 0});
  // Until the host's output ends: the test holds the input's reading end too, so the writing end
  // would never be told the host has gone.
  auto output_open = [&] {
    for (const pollfd& p : fds) {
      if (p.fd != in[1]) return true;
    }
    return false;
  };
  while (output_open()) {
    Check(::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR, "poll");
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      if (fds[i].fd == in[1]) {
        ssize_t n = (fds[i].revents & POLLOUT) != 0
                        ? ::write(in[1], o.input.data() + written, o.input.size() - written)
                        : -1;
        if (n > 0) written += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN) || written == o.input.size()) {
          ::close(in[1]);
          in[1] = -1;
          fds.erase(fds.begin() + static_cast<long>(i));
        } else {
          ++i;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (fds[i].fd == err[0] ? r.err : r.out).append(buf, static_cast<std::size_t>(n));
        ++i;
      } else {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
  }
  int status = 0;
  rusage usage{};
  Check(::wait4(pid, &status, 0, &usage) == pid, "wait4");
  r.peak_memory = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);

  ::fcntl(in[0], F_SETFL, O_NONBLOCK);
  char buf[65536];
  for (ssize_t n; (n = ::read(in[0], buf, sizeof buf)) > 0;) {
    r.stdin_left.append(buf, static_cast<std::size_t>(n));
  }
  ::close(in[0]);
  if (in[1] >= 0) ::close(in[1]);
  r.stdin_left.append(o.input, written);
  return r;
}

std::vector<std::string> Payloads(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i < 4) throw std::runtime_error("a partial length field");
    auto b = [&](std::size_t k) {
      return static_cast<std::size_t>(static_cast<unsigned char>(s[i + k]));
    };
    std::size_t n = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    if (s.size() - i - 4 < n) throw std::runtime_error("a partial payload");
    out.push_back(s.substr(i + 4, n));
    i += 4 + n;
  }
  return out;
}

}  // namespace quenlow::testing
