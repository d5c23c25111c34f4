// Child processes: finding a program, starting it with given standard streams, reading its
// output while its error output is collected, and waiting for it.
#pragma once

#include <memory>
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

class Process {
 public:
  struct Options {
    std::string name;               // looked up with LookPath
    std::vector<std::string> args;  // after the name, which is the program's first argument
    File* stdin_file = nullptr;     // the child reads this file; the null device when null
    bool pipe_stdout = false;       // read through Stdout(); the null device otherwise
    bool collect_stderr = false;    // collected in memory; the null device otherwise
  };

  /// Starts the program. The child gets exactly its three standard streams, and inherits the
  /// environment and the working directory.
  static Result<std::unique_ptr<Process>> Start(const Options& options);

  /// The child's standard output, when it goes to a pipe.
  Reader& Stdout() { return *stdout_; }
  /// Waits, without a time limit, for the child to end. Standard error has been collected in full
  /// when it returns.
  Result<ExitStatus> Wait();
  /// Everything the child wrote to standard error, once Wait has returned.
  const std::string& Stderr() const { return stderr_; }

  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

 private:
  Process() = default;
  /// Waits for the child and ends the reading of its output: what Wait does, once.
  Result<ExitStatus> WaitForChild();
  /// Ends the reading of standard output, so that the child sees a closed pipe.
  void CloseStdout();

  // What each system keeps of a child, deleted where it is defined.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
  bool waited_ = false;
  std::unique_ptr<Reader> stdout_;
  std::string stderr_;
};

}  // namespace quenlow::platform
