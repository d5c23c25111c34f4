/*
 * Formats messages as single stamped lines for standard error and gathers a run's notes into one
 * message. FormatLogLine cuts the raw message before escaping it, so the limit counts bytes of the
 * message and the finished line can be longer. RunLog prints nothing: Write collects, Message
 * composes, and the result is for the caller to pass to Log.
 */
#include "cmd/quenlow/log.h"

#include <cstdio>

#include "base/escape.h"
#include "platform/file.h"

namespace quenlow::cmd {
namespace {

// Where message may be cut at most max bytes in without splitting a UTF-8 sequence.
std::size_t CutAt(std::string_view message, std::size_t max) {
  // Past this return the message is longer than max, so message[max] exists.
  if (message.size() <= max) return message.size();
  std::size_t at = max;
  // Back over continuation bytes to the start of the character that would be split.
  for (int i = 0; i < 3 && at > 0 && (static_cast<unsigned char>(message[at]) & 0xC0) == 0x80;
       ++i) {
    --at;
  }
  // A continuation byte even after three steps back cannot be valid UTF-8, so the cut stays at
  // max.
  return (static_cast<unsigned char>(message[at]) & 0xC0) == 0x80 ? max : at;
}

}  // namespace

std::string FormatLogLine(std::string_view message, const std::tm& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (message.ends_with('\n')) message.remove_suffix(1);
  const std::size_t kept = CutAt(message, kMaxLogMessage);
  std::string line(kLogPrefix);
  line += stamp;
  AppendEscaped(line, message.substr(0, kept));
  if (kept < message.size()) {
    line += " [" + std::to_string(message.size() - kept) + " more bytes left out]";
  }
  line.push_back('\n');
  return line;
}

void Log(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  platform::WriteStandardError(FormatLogLine(message, local));
}

void RunLog::Write(std::string_view note) {
  // Later notes are only counted, so memory does not grow with their number.
  if (notes_++ == 0) first_note_.assign(note.substr(0, kMaxLogMessage + 1));
}

std::optional<std::string> RunLog::Message(const std::string* failure) const {
  if (notes_ == 0) {
    if (failure == nullptr) return std::nullopt;
    return *failure;
  }
  std::string notes = first_note_;
  // The count includes the stored note: 10000 notes give "and 9999 more".
  if (notes_ > 1) notes += " (and " + std::to_string(notes_ - 1) + " more replies like it)";
  if (failure == nullptr) return notes;
  std::string message = *failure;
  // Left in, this line feed would end up inside the joined message and be escaped instead of
  // dropped.
  if (message.ends_with('\n')) message.pop_back();
  return message + "; before that: " + notes;
}

}  // namespace quenlow::cmd
