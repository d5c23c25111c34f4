// The host's log line on standard error: at most one in a run.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/run.h"

namespace quenlow::cmd {

/// The prefix every log line starts with.
inline constexpr std::string_view kLogPrefix = "[Quenlow] ";

/// The most of a message that a log line holds; the rest is left out and counted.
inline constexpr std::size_t kMaxLogMessage = 4096;

/// The log line for message at the given local time: prefix, "YYYY/MM/DD HH:MM:SS ", message,
/// and a line feed. Within the message, one line feed at its end is dropped, and the rest is
/// escaped (base/escape.h: "\n", "\x1b", "\u009b", "\u202e", ...), so that nothing a store or
/// GnuPG names can start a line of its own or steer a terminal; a message longer than
/// kMaxLogMessage is cut there, at a character's boundary, and the cut says how much was left out.
std::string FormatLogLine(std::string_view message, const std::tm& local);

/// Writes the log line for message, stamped with the current local time, to standard error.
void Log(std::string_view message);

/// What the loop tells of a run, gathered into the one log line the run may write: the failure
/// that ended it, and the first of the loop's notes (a reply cut to fit), with how many more
/// there were.
class RunLog : public host::Log {
 public:
  void Write(std::string_view note) override;
  /// The line's message for a run that ended with failure (or cleanly, when it is null); nothing
  /// when there is nothing to tell.
  std::optional<std::string> Message(const std::string* failure) const;

 private:
  std::string first_note_;
  std::size_t notes_ = 0;
};

}  // namespace quenlow::cmd
