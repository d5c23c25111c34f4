// The command line: one boolean option, -v.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenlow::cmd {

struct FlagResult {
  enum class Outcome {
    kRun,      // go on with the message loop
    kVersion,  // print the version line and exit 0
    kHelp,     // the usage text was asked for: exit 2
    kError,    // a usage error: exit 2
  };
  Outcome outcome = Outcome::kRun;
  /// What to write to standard error: for kHelp the usage text, for kError the message, a line
  /// feed and the usage text. Empty otherwise.
  std::string diagnostics;
};

/// The usage text, naming the program as it was invoked.
std::string Usage(std::string_view program);

/// Parses argv (argv[0] is the program's name). Options may carry one or two dashes and a value
/// after "="; parsing stops at the first argument that is not an option, at "-" or the empty
/// argument, and after "--".
FlagResult ParseFlags(std::span<const char* const> argv);

}  // namespace quenlow::cmd
