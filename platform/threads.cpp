#include "platform/threads.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace quenlow::platform {

std::optional<std::size_t> CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<std::size_t>(std::max<long long>(1, (quota + period - 1) / period));
}

namespace {

// The whole number a word begins with; nothing for anything else ("max" among them).
std::optional<long long> NumberOf(std::string_view word) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The first word of text, or nothing.
std::string FirstWord(const std::string& text) {
  std::vector<std::string> words = Words(text);
  return words.empty() ? std::string() : std::move(words.front());
}

}  // namespace

std::optional<std::size_t> CpusOfControlGroup(
    std::string_view cgroup,
    const std::function<std::optional<std::string>(const std::string&)>& read) {
  for (std::string_view line : Lines(cgroup)) {
    // "0::/path" (v2), "4:cpu,cpuacct:/path" (v1).
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string controllers(line.substr(first + 1, second - first - 1));
    const std::string path(line.substr(second + 1));
    if (controllers.empty()) {
      // "max 100000", or "200000 100000".
      if (auto max = read("/sys/fs/cgroup" + path + "/cpu.max")) {
        const std::vector<std::string> words = Words(*max);
        const auto quota = words.size() > 0 ? NumberOf(words[0]) : std::nullopt;
        const auto period = words.size() > 1 ? NumberOf(words[1]) : std::nullopt;
        if (quota && period) {
          if (auto cpus = CpusOfQuota(*quota, *period)) return cpus;
        }
      }
      continue;
    }
    // The cpu controller among those the line names, separated by commas.
    if (("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
    for (const std::string root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
      auto quota_text = read(root + path + "/cpu.cfs_quota_us");
      if (!quota_text) continue;
      const auto quota = NumberOf(FirstWord(*quota_text));
      if (!quota) continue;
      if (*quota <= 0) break;  // read, and no quota set: the period says nothing
      auto period_text = read(root + path + "/cpu.cfs_period_us");
      const auto period = period_text ? NumberOf(FirstWord(*period_text)) : std::nullopt;
      if (!period) continue;
      if (auto cpus = CpusOfQuota(*quota, *period)) return cpus;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace quenlow::platform
