/*
 * Does the same file-system changes through the Win32 wide-character calls, widening each UTF-8
 * path on the way in and narrowing results on the way out. GetLastError is saved before any
 * clean-up call that could overwrite it. Unix modes have no part here: the mode given to
 * WriteFileReplacing is ignored, and whether a file can be run is judged by its extension.
 */
#include <windows.h>

#include <vector>

#include "base/path.h"
#include "platform/change.h"
#include "platform/windows_text.h"

namespace quenlow::platform {
namespace {

std::string Why(const char* op, const std::string& path, DWORD err) {
  return std::string(op) + " " + path + ": " + ErrorText(err);
}

}  // namespace

Result<void> MakeDirectories(const std::string& path, std::vector<std::string>* made) {
  std::vector<std::string> missing;
  std::string dir = Clean(path);
  for (;;) {
    const std::wstring w = Widen(dir);
    const DWORD a = GetFileAttributesW(w.c_str());
    // Any failure to read the attributes counts as missing, whatever its cause; if the directory
    // can't be made either, CreateDirectoryW below reports why.
    if (a != INVALID_FILE_ATTRIBUTES) {
      if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return Fail(Why("mkdir", dir, ERROR_DIRECTORY));
      break;
    }
    missing.push_back(dir);
    std::string parent = Clean(Join({dir, ".."}));
    // A path that is its own parent is the top: without this stop a missing drive would keep the
    // loop going for ever.
    if (parent == dir) break;
    dir = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Going backwards makes parents before children. A directory that appeared since the check is
    // accepted.
    if (!CreateDirectoryW(Widen(*it).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return Fail(Why("mkdir", *it, GetLastError()));
    }
    if (made != nullptr) made->push_back(*it);
  }
  return {};
}

Result<void> WriteFileReplacing(const std::string& path, std::string_view text, int) {
  const std::string temp = path + ".new";
  const std::wstring wtemp = Widen(temp);
  // Share mode 0 keeps others from opening the file while it is half written, and CREATE_ALWAYS
  // empties one left by an earlier run, as the name is fixed.
  HANDLE h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(Why("open", temp, GetLastError()));
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    // WriteFile counts in a DWORD, which a size_t may exceed, so at most 1 MiB goes at a time: 2.5
    // MiB takes two full writes and one of 524288 bytes.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(h, text.data() + done, want, &n, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      DeleteFileW(wtemp.c_str());
      return Fail(Why("write", temp, err));
    }
    done += n;
  }
  FlushFileBuffers(h);
  // Must come before the move: the handle shares nothing, so the file can't be renamed while it is
  // open.
  CloseHandle(h);
  if (!MoveFileExW(wtemp.c_str(), Widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(wtemp.c_str());
    return Fail(Why("rename", path, err));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (!DeleteFileW(Widen(path).c_str())) {
    const DWORD err = GetLastError();
    // A missing parent directory has an error code of its own, and the file is just as absent
    // then.
    const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return Fail(Why("remove", path, err), missing ? ErrorCode::kNotFound : ErrorCode::kFailed);
  }
  return {};
}

bool RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryW(Widen(path).c_str()) != 0;
}

Result<std::string> MakeTempDirectory() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // On success n leaves out the terminator; a larger n is the size that would have been needed,
  // with base not filled.
  if (n == 0 || n > MAX_PATH) return Fail(Why("mkdir", "%TEMP%", GetLastError()));
  const std::string dir = Narrow(std::wstring(base, n));
  // The name joins process id and tick count, and i moves it on after a clash. Only an existing
  // name is worth another try; other errors end the loop at once.
  for (unsigned i = 0; i < 100; ++i) {
    const std::string path = Join({dir, "quenlow-setup." + std::to_string(GetCurrentProcessId()) +
                                            "." + std::to_string(GetTickCount() + i)});
    if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Fail(Why("mkdir", path, GetLastError()));
  }
  return Fail(Why("mkdir", dir, ERROR_ALREADY_EXISTS));
}

bool IsExecutableFile(const std::string& path) {
  const std::wstring w = Widen(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  const std::string lower = [&] {
    std::string s = path;
    // Lowers ASCII letters only, which is enough for the extensions: "Setup.EXE" ends in ".exe",
    // and other bytes of the UTF-8 path stay as they are.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  }();
  return lower.ends_with(".exe") || lower.ends_with(".bat") || lower.ends_with(".cmd") ||
         lower.ends_with(".com");
}

bool IsAdministrator() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  // Tells whether this process runs elevated, not whether its user belongs to the administrators.
  return ok && elevation.TokenIsElevated != 0;
}

// Folders of other users are guarded by their access lists, not by owner and mode.
std::optional<std::string> ForeignOwner(const std::string&) { return std::nullopt; }

Result<std::string> CurrentDirectory() {
  // Asked with no buffer, the call gives the size with the terminator; the second call gives the
  // length without it. For "C:\x" that is 5, then 4. A result of n or more means the directory
  // changed to a longer one in between.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, w.data());
  if (got == 0 || got >= n) return Fail(Why("getwd", ".", GetLastError()));
  w.resize(got);
  return Narrow(w);
}

}  // namespace quenlow::platform
