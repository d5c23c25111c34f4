#include "platform/threads.h"

#include <algorithm>

namespace quenlow::platform {

std::optional<std::size_t> CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<std::size_t>(std::max<long long>(1, (quota + period - 1) / period));
}

}  // namespace quenlow::platform
