#include "platform/threads.h"

#include <algorithm>
#include <charconv>

namespace quenlow::platform {

std::optional<std::size_t> CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<std::size_t>(std::max<long long>(1, (quota + period - 1) / period));
}

namespace {

// The text up to the first end (all of it where there is none), taken from its front with the end.
std::string_view TakeUpTo(std::string_view& text, char end) {
  const std::size_t at = std::min(text.find(end), text.size());
  const std::string_view taken = text.substr(0, at);
  text.remove_prefix(std::min(at + 1, text.size()));
  return taken;
}

// The whole number the text begins with after blanks, taken from its front; nothing for anything
// else ("max" among them).
std::optional<long long> TakeNumber(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::optional<std::size_t> CpusOfControlGroup(
    std::string_view cgroup,
    const std::function<std::optional<std::string>(const std::string&)>& read) {
  while (!cgroup.empty()) {
    std::string_view line = TakeUpTo(cgroup, '\n');
    // "0::/path" (v2), "4:cpu,cpuacct:/path" (v1).
    if (line.find(':') == std::string_view::npos) continue;
    (void)TakeUpTo(line, ':');
    if (line.find(':') == std::string_view::npos) continue;
    std::string_view controllers = TakeUpTo(line, ':');
    const std::string path(line);
    if (controllers.empty()) {
      // "max 100000", or "200000 100000".
      if (auto max = read("/sys/fs/cgroup" + path + "/cpu.max")) {
        std::string_view text = *max;
        const auto quota = TakeNumber(text);
        const auto period = TakeNumber(text);
        if (quota && period) {
          if (auto cpus = CpusOfQuota(*quota, *period)) return cpus;
        }
      }
      continue;
    }
    while (!controllers.empty()) {
      if (TakeUpTo(controllers, ',') != "cpu") continue;
      for (const std::string root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        auto quota_text = read(root + path + "/cpu.cfs_quota_us");
        auto period_text = read(root + path + "/cpu.cfs_period_us");
        if (!quota_text || !period_text) continue;
        std::string_view q = *quota_text, p = *period_text;
        const auto quota = TakeNumber(q);
        const auto period = TakeNumber(p);
        if (!quota || !period) continue;
        if (auto cpus = CpusOfQuota(*quota, *period)) return cpus;
        break;  // read, and no quota set
      }
    }
  }
  return std::nullopt;
}

}  // namespace quenlow::platform
