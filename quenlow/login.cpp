/*
 * Derives a user name from an entry identifier by the given system's path separators; its
 * readLoginGPG returns an error without touching the file.
 */
#include "quenlow/login.h"

#include "platform/path.h"

namespace quenlow {

Result<Login> readLoginGPG(platform::File&) {
  return fail("Decrypting entries is not available in this version of the host yet");
}

std::string guessUsername(std::string_view entry, const platform::System& sys) {
  bool has_separator = false;
  for (char c : entry) has_separator |= sys.is_separator(c);
  if (!has_separator) return "";
  return platform::Base(entry, sys);
}

}  // namespace quenlow
