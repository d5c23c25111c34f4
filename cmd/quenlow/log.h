// The host's log line on standard error.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quenlow::cmd {

/// The prefix every log line starts with.
inline constexpr std::string_view kLogPrefix = "[Quenlow] ";

/// The log line for message at the given local time: prefix, "YYYY/MM/DD HH:MM:SS ", message,
/// and a line feed unless the message already ends with one.
std::string FormatLogLine(std::string_view message, const std::tm& local);

/// Writes the log line for message, stamped with the current local time, to standard error.
void Log(std::string_view message);

}  // namespace quenlow::cmd
