// Systems without a registry: every call says so.
#include "platform/registry.h"

namespace quenlow::platform {

const char* RegistryRootName(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKCU" : "HKLM";
}

Result<void> SetRegistryDefault(RegistryRoot, const std::string& key, const std::string&) {
  return Fail("registry " + key + ": there is a registry only on Windows");
}

// The same answer as for a missing key, so callers need no case of their own.
std::optional<std::string> GetRegistryDefault(RegistryRoot, const std::string&) {
  return std::nullopt;
}

// Carries kNotFound, unlike the failure to set, so a caller that accepts a missing key on removal
// can accept this too.
Result<void> DeleteRegistryKey(RegistryRoot, const std::string& key) {
  return Fail("registry " + key + ": there is a registry only on Windows", ErrorCode::kNotFound);
}

}  // namespace quenlow::platform
