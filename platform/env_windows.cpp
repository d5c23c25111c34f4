// windows.h first: the others need what it declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <userenv.h>
// clang-format on

#include "platform/env.h"
#include "platform/windows_text.h"

namespace quenlow::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  std::wstring w = Widen(name);
  // Asked without a buffer, the call returns the length with the closing NUL; the second call
  // returns it without. The value "abc" gives 4, then 3, so the resize drops the NUL.
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &n);
  if (args == nullptr) return out;
  for (int i = 1; i < n; ++i) out.push_back(Narrow(args[i]));
  // The array and its strings are one block, so one LocalFree releases them all, after the loop
  // has copied them.
  LocalFree(args);
  return out;
}

std::vector<std::string> Environment() {
  std::vector<std::string> all;
  LPWCH block = GetEnvironmentStringsW();
  if (block == nullptr) return all;
  // The block is a run of NUL-terminated strings ended by an empty one; stepping past a string's
  // NUL lands on the next string or on that end.
  for (const wchar_t* v = block; *v != L'\0'; v += wcslen(v) + 1) {
    // The hidden "=C:=C:\dir" variables of the drives' folders are the shell's, not a program's.
    if (*v != L'=') all.push_back(Narrow(v));
  }
  FreeEnvironmentStringsW(block);
  return all;
}

Result<std::string> HomeFromUserDatabase() {
  return Fail("user: there is no user database on Windows");
}

void UseBuiltInUserDatabase() {}

Result<std::string> HomeFromProfile() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Fail("user: OpenProcessToken: " + ErrorText(GetLastError()));
  }
  DWORD size = 0;
  // Expected to fail: without a buffer it only stores the needed length, closing NUL included, in
  // size.
  GetUserProfileDirectoryW(token, nullptr, &size);
  std::wstring dir(size, L'\0');
  BOOL ok = GetUserProfileDirectoryW(token, dir.data(), &size);
  // Taken before CloseHandle, which could replace it.
  DWORD err = GetLastError();
  CloseHandle(token);
  if (!ok) return Fail("user: GetUserProfileDirectory: " + ErrorText(err));
  dir.resize(size > 0 ? size - 1 : 0);
  return Narrow(dir);
}

}  // namespace quenlow::platform
