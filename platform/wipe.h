// Clearing buffers that held secrets.
#pragma once

#include <string>

namespace quenlow::platform {

/// Overwrites every byte of s, including spare capacity, with zeros in a way the compiler may not
/// remove, then empties it.
inline void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0, n = s.capacity(); i < n; ++i) p[i] = 0;
  s.clear();
}

}  // namespace quenlow::platform
