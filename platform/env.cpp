/*
 * Picks the source of the home directory by the given System's setting rather than by the platform
 * it runs on, and expands text with variables looked up through GetEnv.
 */
#include "platform/env.h"

#include <cstdlib>

#include "base/expand.h"

namespace quenlow::platform {
std::optional<std::string> ExpandEnv(std::string_view s, std::size_t max_size) {
  return Expand(
      s, [](const std::string& name) { return GetEnv(name).value_or(""); }, max_size);
}

Result<std::string> HomeDir(const System& sys) {
  switch (sys.home) {
    case System::HomeSource::kUserDatabase:
      return HomeFromUserDatabase();
    case System::HomeSource::kProfile:
      return HomeFromProfile();
    case System::HomeSource::kHomeAndUser: {
      auto home = GetEnv("HOME");
      auto user = GetEnv("USER");
      // USER must be non-empty though only HOME is returned; with both missing, the error names
      // USER.
      if (!user || user->empty()) return Fail("user: Current requires $USER set in environment");
      if (!home || home->empty()) return Fail("user: Current requires $HOME set in environment");
      return *home;
    }
  }
  return Fail("user: unknown home directory source");
}

}  // namespace quenlow::platform
