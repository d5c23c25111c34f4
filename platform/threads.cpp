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

// The whole number word i of words begins with; nothing where there is no such word, or for
// anything else ("max" among them).
std::optional<long long> NumberAt(const std::vector<std::string>& words, std::size_t i) {
  if (i >= words.size()) return std::nullopt;
  const std::string& word = words[i];
  long long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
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
        const auto quota = NumberAt(words, 0);
        const auto period = NumberAt(words, 1);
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
      const auto quota = NumberAt(Words(*quota_text), 0);
      if (!quota) continue;
      if (*quota <= 0) break;  // read, and no quota set: the period says nothing
      auto period_text = read(root + path + "/cpu.cfs_period_us");
      const auto period = period_text ? NumberAt(Words(*period_text), 0) : std::nullopt;
      if (!period) continue;
      if (auto cpus = CpusOfQuota(*quota, *period)) return cpus;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace quenlow::platform
