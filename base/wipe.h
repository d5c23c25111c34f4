// Clearing buffers that held secrets.
#pragma once

#include <cstddef>
#include <string>

namespace quenlow {

/// Overwrites the size bytes at data with zeros in a way the compiler may not remove.
inline void Wipe(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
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
