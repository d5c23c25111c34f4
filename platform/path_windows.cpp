/*
 * Walks a cleaned path element by element, checking each prefix with the system. A plain element
 * is appended to dest, while a reparse point makes dest the final path of what it leads to. The
 * system follows a whole chain of links in one step, so nothing here counts them.
 */
#include <windows.h>

#include "base/path.h"
#include "platform/windows_text.h"

namespace quenlow::platform {

// Every element is checked to exist; an element that is a symbolic link (or junction) is replaced,
// together with what came before it, by the final path the system resolves it to.
Result<std::string> EvalSymlinks(std::string_view input) {
  if (input.empty()) return std::string();
  const System& sys = System::Windows();
  std::string path = Clean(input, sys);
  std::size_t vol = VolumeNameLength(path, sys);
  std::size_t start = vol;
  // "C:\a" starts with dest "C:\", while "C:a" starts with "C:" and gets no separator, which keeps
  // it relative to the drive's current directory.
  if (start < path.size() && path[start] == '\\') ++start;
  std::string dest = path.substr(0, start);
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string elem = path.substr(start, end - start);
    start = end + 1;
    if (elem == "..") {
      dest += dest.empty() || dest.back() == '\\' || dest.back() == ':' ? ".." : "\\..";
      continue;
    }
    if (!dest.empty() && dest.back() != '\\' && dest.back() != ':') dest += '\\';
    dest += elem;
    std::wstring w = Widen(dest);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
      return Fail("lstat " + dest + ": " + ErrorText(GetLastError()));
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the handle is that of the target; backup
    // semantics are needed to open a directory.
    HANDLE f = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE)
      return Fail("readlink " + dest + ": " + ErrorText(GetLastError()));
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(f, final.data(), static_cast<DWORD>(final.size()), 0);
    // On success n leaves out the terminating NUL; when the buffer is too small it is the size
    // needed, so n reaching the size means trying again.
    if (n >= final.size()) {
      final.resize(n + 1);
      n = GetFinalPathNameByHandleW(f, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    // Read before CloseHandle, which may change it.
    DWORD err = GetLastError();
    CloseHandle(f);
    if (n == 0) return Fail("readlink " + dest + ": " + ErrorText(err));
    final.resize(n);
    std::string resolved = Narrow(final);
    // Tested first, because the shorter prefix matches these paths too: "\\?\UNC\srv\share"
    // becomes "\\srv\share".
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) {
      resolved = "\\\\" + resolved.substr(8);
    } else if (resolved.rfind("\\\\?\\", 0) == 0) {
      resolved = resolved.substr(4);
    }
    dest = resolved;
  }
  return Clean(dest, sys);
}

}  // namespace quenlow::platform
