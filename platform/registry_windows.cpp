/*
 * Sets, reads and deletes registry keys through the wide-character Windows calls, widening text on
 * the way in and narrowing it on the way out. Failures to set or delete become a message with the
 * root's short name, the key and the system's error text, while a failed read gives just nothing.
 */
#include <windows.h>

#include "platform/registry.h"
#include "platform/windows_text.h"

namespace quenlow::platform {
namespace {

HKEY Root(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::string Name(RegistryRoot root, const std::string& key) {
  return std::string(RegistryRootName(root)) + "\\" + key;
}

}  // namespace

const char* RegistryRootName(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKCU" : "HKLM";
}

Result<void> SetRegistryDefault(RegistryRoot root, const std::string& key,
                                const std::string& value) {
  HKEY h = nullptr;
  LONG err = RegCreateKeyExW(Root(root), Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_SET_VALUE, nullptr, &h, nullptr);
  if (err != ERROR_SUCCESS) {
    return Fail("registry " + Name(root, key) + ": " + ErrorText(static_cast<DWORD>(err)));
  }
  const std::wstring w = Widen(value);
  // The null name selects the key's default value. The size is in bytes and includes the
  // terminator: "ab" gives (2 + 1) * 2 = 6.
  err = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                       static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  // Closed before err is looked at, so the handle is released on both paths.
  RegCloseKey(h);
  if (err != ERROR_SUCCESS) {
    return Fail("registry " + Name(root, key) + ": " + ErrorText(static_cast<DWORD>(err)));
  }
  return {};
}

std::optional<std::string> GetRegistryDefault(RegistryRoot root, const std::string& key) {
  const std::wstring wkey = Widen(key);
  DWORD size = 0;
  // The first call only asks for the size in bytes. A value of another type than REG_SZ, or one
  // above 1 MiB, counts as nothing.
  if (RegGetValueW(Root(root), wkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size > (1u << 20)) {
    return std::nullopt;
  }
  // One character more than reported: 6 bytes give 4 characters, so size becomes 8. If the value
  // has outgrown this by the second call, that call fails and the result is nothing.
  std::wstring w(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(w.size() * sizeof(wchar_t));
  if (RegGetValueW(Root(root), wkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, w.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminator and the spare character, which would otherwise end up in the result.
  w.resize(wcsnlen(w.c_str(), w.size()));
  return Narrow(w);
}

Result<void> DeleteRegistryKey(RegistryRoot root, const std::string& key) {
  const LONG err = RegDeleteTreeW(Root(root), Widen(key).c_str());
  if (err == ERROR_SUCCESS) return {};
  return Fail("registry " + Name(root, key) + ": " + ErrorText(static_cast<DWORD>(err)),
              err == ERROR_FILE_NOT_FOUND ? ErrorCode::kNotFound : ErrorCode::kFailed);
}

}  // namespace quenlow::platform
