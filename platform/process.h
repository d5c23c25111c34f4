// Child processes: finding a program, starting it with given standard streams, reading its
// output while its error output is collected, and waiting for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "base/system.h"
#include "platform/file.h"

namespace quenlow::platform {

/// Where to find the program called name. A name holding a separator names a file directly; a
/// bare name is looked up in the directories of PATH, skipping every directory that is not
/// absolute (an empty element or "." among them), so that no program is ever taken from the
/// working directory. On Windows each name is tried with the extensions of PATHEXT.
Result<std::string> LookPath(std::string_view name, const System& sys = System::Current());
/// LookPath with path_list in place of PATH.
Result<std::string> LookPathIn(std::string_view name, std::string_view path_list,
                               const System& sys = System::Current());

/// Gives the process the signal handling that waiting for children and a broken pipe rely on,
/// whatever the launcher gave: SIGCHLD and SIGPIPE at their default actions, no signal blocked.
/// Nothing on Windows.
void RestoreDefaultSignals();

/// How a process ended.
struct ExitStatus {
  bool exited = false;  // by itself, with code
  int code = 0;
  int signal = 0;  // otherwise the signal that ended it
  bool core_dumped = false;

  bool Succeeded() const { return exited && code == 0; }
  /// "exit status 2", or "signal: killed" with " (core dumped)" where the system says so.
  std::string Describe() const;
};

/// The conventional lower-case description of a signal ("killed", "segmentation fault", ...).
std::string SignalName(int signal);

/// How much of a child's standard error is kept; the rest is read and dropped.
inline constexpr std::size_t kMaxStderr = 64 * 1024;

/// A child process. While the caller reads the child's output or waits for it, the child's
/// standard error is drained (so that it never blocks on a full pipe), the stream given as
/// ends_with is watched, and the time limit is kept. A child never outlives the host: one the host
/// gives up on is killed, and so is the running child when the host is told to stop (SIGTERM,
/// SIGINT, SIGHUP) or, on Windows, ends in any way.
class Process {
 public:
  struct Options {
    std::string name;  // looked up with LookPath, or on the PATH of the environment given
    std::vector<std::string> args;  // after the name, which is the program's first argument
    File* stdin_file = nullptr;     // the child reads this file; the null device when null
    bool pipe_stdout = false;       // read through Stdout(); the null device otherwise
    bool collect_stderr = false;    // collected in memory; the null device otherwise
    /// Lines of standard error that begin with this are kept apart, in Status(), and bounded on
    /// their own, so that no amount of other error output can push them out. Empty: none.
    std::string status_prefix;
    /// A stream of the caller's own (its standard output): when its reader closes it while the
    /// caller reads from or waits for the child, the child is killed and the read or wait fails
    /// with ErrorCode::kEndOfInput. Nothing is written to it. Not watched on Windows.
    std::optional<File::Handle> ends_with;
    /// How long the child may run; zero for no limit. A child that runs longer is killed and the
    /// read or wait fails.
    std::chrono::milliseconds time_limit{0};
    /// The child starts a session of its own, without the caller's controlling terminal, as a
    /// program started by a browser from the desktop has none. Not on Windows.
    bool no_terminal = false;
    /// The child's whole environment, "NAME=value" each, when given; the caller's own otherwise.
    std::optional<std::vector<std::string>> environment;
  };

  /// Starts the program. The child gets exactly its three standard streams, and inherits the
  /// environment (unless one is given) and the working directory. It runs in a process group of its
  /// own, which is killed whole when the host gives up on the child; on Linux the child is also
  /// killed when the host dies in any way, SIGKILL included. On POSIX systems a guard in the group
  /// (but for a child that starts a session of its own) kills what is left of the group once the
  /// child has ended and the Process is done with it, or once the host dies in any way: nothing the
  /// child started in its group outlives it. On Windows a job object does the same.
  static Result<std::unique_ptr<Process>> Start(const Options& options);

  /// The child's standard output, when it goes to a pipe. It ends where the child's output ends,
  /// or once the child has ended and what it had written has been read (a process it left
  /// behind may hold the pipe open).
  Reader& Stdout() { return *stdout_; }
  /// Waits for the child to end, within the time limit if there is one. Standard error has been
  /// collected when it returns: up to the child's end and what it had written by then.
  Result<ExitStatus> Wait();
  /// Ends the child now (on POSIX systems its group with it) and waits for it: for a child that
  /// is not wanted any more. Does nothing once Wait has been called.
  void Kill();
  /// What the child wrote to standard error, once Wait has returned: the first kMaxStderr bytes,
  /// followed, when there was more, by a line that says how many bytes were left out.
  const std::string& Stderr() const { return stderr_; }
  /// The lines of standard error that began with the status prefix, once Wait has returned: the
  /// first kMaxStderr bytes of them, each line with its line feed.
  const std::string& Status() const { return status_; }

  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

 private:
  Process() = default;
  /// Waits for the child and ends the reading of its output: what Wait does, once.
  Result<ExitStatus> WaitForChild();
  /// Ends the child, as Kill says, before it is waited for.
  void KillChild();
  /// Ends the reading of standard output, so that the child sees a closed pipe.
  void CloseStdout();
  /// Keeps what fits of data, a piece of the child's standard error, in stderr_ (and its status
  /// lines in status_).
  void KeepStderr(std::string_view data);
  /// Keeps what fits of data, text of the child's standard error that is no status line.
  void KeepErrorText(std::string_view data);

  // What each system keeps of a child, deleted where it is defined.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
  bool waited_ = false;
  std::unique_ptr<Reader> stdout_;
  std::string stderr_;
  std::size_t stderr_dropped_ = 0;
  std::string status_prefix_;
  std::string status_;
  std::string line_;         // the start of a line of standard error whose end is still to come
  bool in_status_ = false;   // whether line_ is known to begin with the status prefix
  bool line_known_ = false;  // whether line_ is long enough to tell
  std::size_t status_line_start_ = 0;  // where the status line being kept begins in status_
  bool dropping_status_ = false;       // whether the rest of a status line that did not fit is
                                       // being dropped
};

}  // namespace quenlow::platform
