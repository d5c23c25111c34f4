#include "platform/process.h"

#include <signal.h>

#include <algorithm>

namespace quenlow::platform {

std::string SignalName(int sig) {
  switch (sig) {
    case SIGABRT:
      return "aborted";
    case SIGFPE:
      return "floating point exception";
    case SIGILL:
      return "illegal instruction";
    case SIGINT:
      return "interrupt";
    case SIGSEGV:
      return "segmentation fault";
    case SIGTERM:
      return "terminated";
#ifndef _WIN32
    case SIGALRM:
      return "alarm clock";
    case SIGBUS:
      return "bus error";
    case SIGCHLD:
      return "child exited";
    case SIGCONT:
      return "continued";
    case SIGHUP:
      return "hangup";
    case SIGKILL:
      return "killed";
    case SIGPIPE:
      return "broken pipe";
    case SIGPROF:
      return "profiling timer expired";
    case SIGQUIT:
      return "quit";
    case SIGSTOP:
      return "stopped (signal)";
    case SIGSYS:
      return "bad system call";
    case SIGTRAP:
      return "trace/breakpoint trap";
    case SIGTSTP:
      return "stopped";
    case SIGTTIN:
      return "stopped (tty input)";
    case SIGTTOU:
      return "stopped (tty output)";
    case SIGURG:
      return "urgent I/O condition";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGUSR2:
      return "user defined signal 2";
    case SIGVTALRM:
      return "virtual timer expired";
    case SIGWINCH:
      return "window changed";
    case SIGXCPU:
      return "CPU time limit exceeded";
    case SIGXFSZ:
      return "file size limit exceeded";
#endif
    default:
      return "signal " + std::to_string(sig);
  }
}

Result<ExitStatus> Process::Wait() {
  if (waited_) return Fail("wait: the process has already been waited for");
  waited_ = true;
  auto status = WaitForChild();
  if (stderr_dropped_ > 0) {
    if (!stderr_.empty() && stderr_.back() != '\n') stderr_ += '\n';
    stderr_ += "[" + std::to_string(stderr_dropped_) + " more bytes of error output left out]\n";
  }
  return status;
}

void Process::KeepStderr(std::string_view data) {
  const std::size_t room = kMaxStderr - std::min(kMaxStderr, stderr_.size());
  stderr_.append(data.substr(0, room));
  stderr_dropped_ += data.size() - std::min(room, data.size());
}

Process::~Process() {
  if (impl_ && !waited_) {
    CloseStdout();
    (void)Wait();
  }
}

std::string ExitStatus::Describe() const {
  if (exited) return "exit status " + std::to_string(code);
  std::string s = "signal: " + SignalName(signal);
  if (core_dumped) s += " (core dumped)";
  return s;
}

}  // namespace quenlow::platform
