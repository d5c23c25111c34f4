// Starting the built host as a child process and talking to it over pipes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::testing {

struct HostRun {
  std::string out;              // everything written to standard output
  std::string err;              // everything written to standard error
  std::string stdin_left;       // what the host left unread of its standard input
  int status = -1;              // the exit status, when it exited
  int signal = 0;               // the signal that ended it, when one did
  std::size_t peak_memory = 0;  // the most memory it held at once (its peak resident size)
};

struct HostOptions {
  std::vector<std::string> args;  // after the program's name
  std::string input;              // written to standard input, which is then closed
  /// Variables to set (a value) or remove (nullopt) in the host's environment.
  std::map<std::string, std::optional<std::string>> env;
  bool close_stdout = false;  // start with the reading end of standard output already closed
  std::string cwd;            // working directory; empty for the test's own
  std::string program = QUENLOW_BINARY;
  /// What a careless launcher may leave the host: SIGCHLD ignored, every signal blocked, and
  /// descriptors of its own open (these, kept open across exec).
  bool ignore_sigchld = false;
  bool block_signals = false;
  std::vector<int> leaked_fds;
  /// Resource limits to start the host under (RLIMIT_NOFILE, RLIMIT_AS, ...), soft and hard.
  std::map<int, unsigned long> limits;
};

/// Runs the host to its end. Standard input is a pipe that gives options.input and then ends;
/// input longer than a pipe holds is written while the host reads it.
HostRun RunHost(const HostOptions& options);

/// The payloads of the frames in s, which must hold whole frames only.
std::vector<std::string> Payloads(const std::string& s);

}  // namespace quenlow::testing
