/*
 * Holds the part of Process that is the same on each system: the once-only wait, the sorting of
 * the child's standard error, and the wording of how a child ended. Pieces of error output arrive
 * through KeepStderr while the child is read from or waited for, and are split between status
 * lines and other text, each with its own limit. Wait then completes the collected text, so it is
 * final only after that.
 */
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
  // Set before waiting, so that a wait that fails also counts and neither Kill nor the destructor
  // starts another.
  waited_ = true;
  auto status = WaitForChild();
  // Has to come before the note below, since this text may itself add to the dropped count.
  if (!line_.empty()) KeepErrorText(line_);  // a last line too short to be a status line
  if (stderr_dropped_ > 0) {
    if (!stderr_.empty() && stderr_.back() != '\n') stderr_ += '\n';
    stderr_ += "[" + std::to_string(stderr_dropped_) + " more bytes of error output left out]\n";
  }
  return status;
}

void Process::Kill() {
  if (waited_) return;
  KillChild();
  (void)Wait();
}

// With the prefix "S: ", a piece "S" is held in line_; when ": ok\n" follows, the whole "S: ok\n"
// goes to status_. A line that ends before reaching the prefix's length, such as "x\n", is error
// text.
void Process::KeepStderr(std::string_view data) {
  if (status_prefix_.empty()) return KeepErrorText(data);
  // Line by line: a line goes to status_ or to the error text as soon as its start tells which,
  // so that only the first bytes of a line are ever held back. A status line that does not fit
  // whole is dropped whole.
  while (!data.empty()) {
    const std::size_t nl = data.find('\n');
    const std::string_view piece =
        data.substr(0, nl == std::string_view::npos ? data.size() : nl + 1);
    data.remove_prefix(piece.size());
    if (!line_known_) {
      line_.append(piece);
      if (line_.size() >= status_prefix_.size() || line_.back() == '\n') {
        line_known_ = true;
        in_status_ = line_.starts_with(status_prefix_);
        if (in_status_) {
          status_line_start_ = status_.size();
          status_.append(line_);
        } else {
          KeepErrorText(line_);
        }
        line_.clear();
      }
    } else if (in_status_) {
      status_.append(piece);
    } else if (!dropping_status_) {
      KeepErrorText(piece);
    }
    // Going back to where the line began removes the pieces of it already kept; whatever follows
    // up to the line feed is then skipped.
    if (in_status_ && status_.size() > kMaxStderr) {
      status_.resize(status_line_start_);
      in_status_ = false;  // the rest of the line is dropped
      line_known_ = true;
      dropping_status_ = true;
    }
    if (piece.back() == '\n') {
      line_known_ = false;
      dropping_status_ = false;
    }
  }
}

void Process::KeepErrorText(std::string_view data) {
  // The inner min keeps the unsigned subtraction from wrapping. With 65530 bytes kept and 10
  // arriving, room is 6 and 4 are counted as dropped.
  const std::size_t room = kMaxStderr - std::min(kMaxStderr, stderr_.size());
  stderr_.append(data.substr(0, room));
  stderr_dropped_ += data.size() - std::min(room, data.size());
}

Process::~Process() {
  if (impl_ && !waited_) {
    // Closed before the wait: a child blocked on writing to a full pipe that nobody reads would
    // otherwise never end.
    CloseStdout();
    (void)Wait();
  }
}

// Only exited decides the form, so a default-made status reads "signal: signal 0".
std::string ExitStatus::Describe() const {
  if (exited) return "exit status " + std::to_string(code);
  std::string s = "signal: " + SignalName(signal);
  if (core_dumped) s += " (core dumped)";
  return s;
}

}  // namespace quenlow::platform
