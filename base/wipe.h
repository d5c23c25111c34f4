// Clearing buffers that held secrets.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace quenlow {

/// Overwrites the size bytes at data with zeros in a way the compiler may not remove.
inline void Wipe(void* data, std::size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The compiler must take the zeros as read by what it can't see, so the memset is no dead
  // store to drop; and it stays a memset, which a byte at a time through volatile would not be
  // (a whole reply of a MiB is wiped after it is written).
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

/// Overwrites every byte of s, including spare capacity, with zeros, then empties it.
inline void Wipe(std::string& s) {
  Wipe(s.data(), s.capacity());
  s.clear();
}

/// Wipes a string when the scope that holds it ends, whichever way it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  ~WipeOnExit() { Wipe(s_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& s_;
};

}  // namespace quenlow
