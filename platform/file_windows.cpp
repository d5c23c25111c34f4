/*
 * Reads files, directories and the standard streams through Win32 handles, and turns failed system
 * calls into errors that name the operation and the path. A File keeps its handle as an integer;
 * Read, Rewind and Close ask is_open first, so a closed File gives an error or, for Close, does
 * nothing. Reads of files and of standard input meet in ReadHandle, writes to standard output and
 * standard error in WriteHandle. ReadDirectory gets the directory's identity from Stat and offers
 * it to enter before it lists anything, then passes on the entries one at a time.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/file.h"
#include "platform/windows_text.h"

namespace quenlow::platform {
namespace {

HANDLE AsHandle(File::Handle v) { return reinterpret_cast<HANDLE>(v); }

Error SystemFailure(const std::string& op, const std::string& path, DWORD code) {
  // Windows has one code for a missing last name and another for a missing directory on the way;
  // both become kNotFound, as the header promises.
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  const bool exhausted = code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NOT_ENOUGH_MEMORY ||
                         code == ERROR_OUTOFMEMORY || code == ERROR_NO_SYSTEM_RESOURCES;
  return Error{op + " " + path + ": " + ErrorText(code), missing     ? ErrorCode::kNotFound
                                                         : exhausted ? ErrorCode::kOutOfResources
                                                                     : ErrorCode::kFailed};
}

// Returns what a single ReadFile gives, which may be less than buf holds; 0 means the end. The
// request is capped at 1 GiB because the count is a DWORD: uncapped, a buffer of exactly 4 GiB
// would be cast to 0.
Result<std::size_t> ReadHandle(HANDLE handle, std::span<char> buf, const std::string& name) {
  DWORD got = 0;
  if (!ReadFile(handle, buf.data(), static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30)),
                &got, nullptr)) {
    DWORD err = GetLastError();
    // A pipe whose writer has closed its end fails with ERROR_BROKEN_PIPE; for a reader that is
    // the ordinary end of the data.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::size_t{0};  // the end
    return Fail(SystemFailure("read", name, err));
  }
  return static_cast<std::size_t>(got);
}

// Returns only when all of data is written or a call fails. With the cap of 1 GiB a call, 2.5 GiB
// goes out in at least three writes.
Result<void> WriteHandle(HANDLE handle, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    DWORD put = 0;
    if (!WriteFile(handle, data.data(),
                   static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30)), &put,
                   nullptr)) {
      return Fail(SystemFailure("write", name, GetLastError()));
    }
    data.remove_prefix(put);
  }
  return {};
}

// Standard input and output carry frames: binary, never a "\n" turned into "\r\n".
void BinaryStdio() {
  // The initializer of a function's static runs once, even when several threads arrive together,
  // so the modes are set a single time.
  static const bool done = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
  }();
  (void)done;
}

class StdReader : public Reader {
 public:
  Result<std::size_t> Read(std::span<char> buf) override {
    // The handle is looked up at each call, so the object itself holds no state.
    return ReadHandle(GetStdHandle(STD_INPUT_HANDLE), buf, "/dev/stdin");
  }
};

class StdWriter : public Writer {
 public:
  Result<void> Write(std::string_view data) override {
    return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), data, "/dev/stdout");
  }
};

Result<FileInfo> Info(const std::string& path, bool follow) {
  std::wstring w = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &a)) {
    return Fail(SystemFailure(follow ? "stat" : "lstat", path, GetLastError()));
  }
  // Backup semantics let CreateFileW open a directory too; the other flag opens a link itself
  // instead of its target.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Access 0 asks for no right to the contents, just enough to query attributes and identity, and
  // the full sharing lets others go on reading, writing or deleting the file.
  HANDLE f = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return Fail(SystemFailure(follow ? "stat" : "lstat", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION bh;
  BOOL ok = GetFileInformationByHandle(f, &bh);
  CloseHandle(f);
  if (!ok) return Fail(SystemFailure(follow ? "stat" : "lstat", path, GetLastError()));
  FileInfo fi;
  // The file id comes in two 32-bit halves: high 1 and low 2 give 0x100000002. The cast comes
  // before the shift because shifting a 32-bit value by 32 is undefined.
  fi.id = FileId{bh.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow};
  // Tested before the directory flag, since a link to a directory carries both.
  if (!follow && (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    fi.type = EntryType::kSymlink;
  } else if (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    fi.type = EntryType::kDirectory;
  } else {
    fi.type = EntryType::kFile;
  }
  return fi;
}

}  // namespace

File::~File() { (void)Close(); }

// Close leaves INVALID_HANDLE_VALUE behind; a null handle counts as closed too.
bool File::is_open() const { return AsHandle(handle_) != INVALID_HANDLE_VALUE && handle_ != 0; }

Result<std::unique_ptr<File>> File::OpenForReading(const std::string& path) {
  // The system reads a name up to its first NUL, so "a", NUL, "b" would open the file "a".
  if (path.find('\0') != std::string::npos)
    return Fail(SystemFailure("open", path, ERROR_INVALID_NAME));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};  // never inherited by children
  HANDLE f = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Fail(SystemFailure("open", path, GetLastError()));
  // Only a file on disk is an entry: a device or a pipe could feed a reader forever.
  if (GetFileType(f) != FILE_TYPE_DISK) {
    CloseHandle(f);
    return Fail("open " + path + ": not a regular file");
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  return std::make_unique<File>(reinterpret_cast<Handle>(f), path,
                                static_cast<std::uint64_t>(size.QuadPart));
}

Result<std::size_t> File::Read(std::span<char> buf) {
  if (!is_open()) return Fail("read " + path_ + ": file already closed");
  return ReadHandle(AsHandle(handle_), buf, path_);
}

Result<void> File::Rewind() {
  if (!is_open()) return Fail("seek " + path_ + ": file already closed");
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
    return Fail(SystemFailure("seek", path_, GetLastError()));
  }
  return {};
}

Result<void> File::Close() {
  if (!is_open()) return {};
  HANDLE f = AsHandle(handle_);
  // Marked closed before CloseHandle, so that neither a second Close nor the destructor closes the
  // same value again, even after a failure; by then it could belong to another object.
  handle_ = reinterpret_cast<Handle>(INVALID_HANDLE_VALUE);
  if (!CloseHandle(f)) return Fail(SystemFailure("close", path_, GetLastError()));
  return {};
}

Result<FileInfo> Stat(const std::string& path) { return Info(path, true); }
Result<FileInfo> Lstat(const std::string& path) { return Info(path, false); }

Result<void> ReadDirectory(const std::string& path,
                           FunctionRef<bool(const FileId&, std::uint64_t)> enter,
                           FunctionRef<bool(std::string_view, EntryType)> each) {
  // Stat follows links, so a link to a directory is listed under its target's identity.
  auto self = Stat(path);
  if (!self) return Fail(self.error());
  if (self->type != EntryType::kDirectory)
    return Fail(SystemFailure("open", path, ERROR_DIRECTORY));
  // NTFS gives a directory no size of its own.
  if (!enter(self->id, 0)) return {};
  WIN32_FIND_DATAW fd;
  std::wstring pattern = Widen(path);
  // The search takes a pattern, not a directory: "C:\dir" becomes "C:\dir\*", and "C:\" becomes
  // "C:\*" without a second separator.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return {};  // empty
    return Fail(SystemFailure("open", path, err));
  }
  // FindFirstFileExW has already filled fd with the first entry, so the body runs before the next
  // one is fetched; continue still goes through that fetch.
  do {
    std::wstring_view n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    EntryType t = EntryType::kFile;
    // dwReserved0 holds a reparse tag only when the attribute is set. Reparse points with other
    // tags are listed as directories or files by their flags.
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         fd.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
      t = EntryType::kSymlink;
    } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      t = EntryType::kDirectory;
    }
    // The narrowed name is a temporary that lives until the call returns, so each must copy what
    // it keeps.
    if (!each(Narrow(n), t)) {
      FindClose(find);
      return {};
    }
  } while (FindNextFileW(find, &fd));
  // FindNextFileW returns false at the end and on failure alike; only this code tells them apart,
  // and it is read before FindClose can change it.
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return Fail(SystemFailure("readdir", path, err));
  return {};
}

Reader& StandardInput() {
  BinaryStdio();
  static StdReader in;
  return in;
}

File::Handle StandardOutputHandle() {
  return reinterpret_cast<File::Handle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

// A lost reader shows here when a write to the pipe fails.
bool ReaderGone(File::Handle) { return false; }

void OwnDescriptorTable() {}

void SilenceLibraryOutput() {
  // Reopening C's stderr here would move the process's error handle with it, and the log with
  // it.
}

Writer& StandardOutput() {
  BinaryStdio();
  static StdWriter out;
  return out;
}

void WriteStandardError(std::string_view text) {
  (void)WriteHandle(GetStdHandle(STD_ERROR_HANDLE), text, "/dev/stderr");
}

}  // namespace quenlow::platform
