// The Windows registry, where browsers look up the host's manifest (setup only).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace quenlow::platform {

/// The two roots setup writes below: the current user's keys, or the machine's.
enum class RegistryRoot { kCurrentUser, kLocalMachine };

/// "HKCU" or "HKLM".
const char* RegistryRootName(RegistryRoot root);

/// Sets the default value of the key (made when missing) to the string value.
Result<void> SetRegistryDefault(RegistryRoot root, const std::string& key,
                                const std::string& value);

/// The default value of the key, as a string; nothing when the key or its value is missing.
std::optional<std::string> GetRegistryDefault(RegistryRoot root, const std::string& key);

/// Removes the key with everything below it. A key that is missing has the code
/// ErrorCode::kNotFound.
Result<void> DeleteRegistryKey(RegistryRoot root, const std::string& key);

}  // namespace quenlow::platform
