/*
 * Keeps reads within a byte budget: Read shrinks each request to what is left and subtracts what
 * arrived, and Discard drains the rest through it.
 */
#include "base/stream.h"

#include <algorithm>
#include <array>

namespace quenlow {

Result<std::size_t> LimitedReader::Read(std::span<char> buf) {
  if (remaining_ == 0 || input_ended_ || buf.empty()) return std::size_t{0};
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), remaining_));
  auto got = in_.Read(buf.first(want));
  if (!got) return got;
  // At least one byte was asked for, so zero can only mean the end.
  if (*got == 0) {
    input_ended_ = true;
    return std::size_t{0};
  }
  remaining_ -= *got;
  return got;
}

Result<void> LimitedReader::Discard() {
  std::array<char, 8192> scratch;
  while (remaining_ > 0 && !input_ended_) {
    auto got = Read(scratch);
    if (!got) return Fail(got.error());
  }
  return {};
}

}  // namespace quenlow
