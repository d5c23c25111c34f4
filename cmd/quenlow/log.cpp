#include "cmd/quenlow/log.h"

#include <cstdio>

#include "platform/file.h"

namespace quenlow::cmd {

std::string FormatLogLine(std::string_view message, const std::tm& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(kLogPrefix);
  line += stamp;
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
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

}  // namespace quenlow::cmd
