// Files and the standard streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/function_ref.h"
#include "base/stream.h"

namespace quenlow::platform {

/// A file opened for reading. It is closed when the object is destroyed, if Close was not called.
class File : public Reader {
 public:
  /// The descriptor on POSIX systems, the HANDLE value on Windows.
  using Handle = std::intptr_t;

  explicit File(Handle h, std::string path, std::uint64_t size = 0)
      : handle_(h), path_(std::move(path)), size_(size) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  /// Opens the regular file at path (after symbolic links) for reading only, close-on-exec,
  /// positioned at its start, without waiting on the way: anything else (a directory, a device, a
  /// FIFO, a socket) is refused with "open <path>: not a regular file". A failure because the
  /// file, or a directory on its path, does not exist has the code ErrorCode::kNotFound.
  static Result<std::unique_ptr<File>> OpenForReading(const std::string& path);

  Result<std::size_t> Read(std::span<char> buf) override;
  /// Goes back to the file's start, for a reader (a child given the file) that starts anew.
  Result<void> Rewind();
  /// Closes the file; later calls do nothing.
  Result<void> Close();

  Handle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  /// The file's size in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  bool is_open() const;

 private:
  Handle handle_;
  std::string path_;
  std::uint64_t size_;
};

/// What a directory entry is.
enum class EntryType { kFile, kDirectory, kSymlink, kOther, kUnknown };

/// The identity of a file: device and inode on POSIX, volume and file id on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  EntryType type;
  FileId id;
};

/// The file at path, following symbolic links (Stat) or not (Lstat). A failure because it does
/// not exist has the code ErrorCode::kNotFound.
Result<FileInfo> Stat(const std::string& path);
Result<FileInfo> Lstat(const std::string& path);

struct DirEntry {
  std::string name;
  EntryType type;  // Unknown where the system does not say without a further look
};

struct DirListing {
  FileId id;
  std::vector<DirEntry> entries;  // without "." and ".."
};

/// Reads the directory at path: gives its identity and its size in bytes to enter, and then,
/// unless enter returned false, each of its entries (without "." and "..") to each, in the order
/// the system gives them, for as long as each returns true; each entry's name is a view that
/// lasts only for the call, and no more of the listing is held than the system hands over at a
/// time. A directory's size is what the file system says it takes, which grows with the entries
/// it holds (0 where it does not say).
Result<void> ReadDirectory(const std::string& path,
                           FunctionRef<bool(const FileId& id, std::uint64_t bytes)> enter,
                           FunctionRef<bool(std::string_view name, EntryType type)> each);

/// The entries of the directory at path, in the order the system gives them.
inline Result<DirListing> ListDirectory(const std::string& path) {
  DirListing out;
  auto read = ReadDirectory(
      path,
      [&](const FileId& id, std::uint64_t) {
        out.id = id;
        return true;
      },
      [&](std::string_view name, EntryType type) {
        out.entries.push_back(DirEntry{std::string(name), type});
        return true;
      });
  if (!read) return Fail(read.error());
  return out;
}

/// The process's standard input as a raw byte stream.
Reader& StandardInput();

/// The process's standard output as a raw byte stream. Writes go straight to the system.
Writer& StandardOutput();
/// The system's handle of the process's standard output.
File::Handle StandardOutputHandle();
/// Whether the pipe that handle writes to has lost its reader, told without writing to it: one
/// system call, cheap enough to ask between two directories of a walk. False for anything but
/// such a pipe, and on Windows, where it can't be told without writing.
bool ReaderGone(File::Handle handle);
/// Gives the calling thread a table of open files of its own, a copy of the process's, where the
/// system has one per thread (Linux): files that it opens and closes from then on take no lock
/// that other threads take too. The files open before stay open in both. Only for a thread that
/// opens nothing another thread uses. Does nothing elsewhere, or when the system refuses.
void OwnDescriptorTable();
/// The process's standard error. Failures to write there are ignored.
void WriteStandardError(std::string_view text);
/// Makes whatever a library writes to C's error stream (stderr) vanish, so that the process's
/// standard error carries only what WriteStandardError writes; on Windows, where reopening stderr
/// would move the process's error handle, it does nothing. The C++ streams (std::cerr,
/// std::clog) are not touched: neither the host nor a library it links refers to them (the
/// self-contained build is checked by tests/check_startup.sh), and setting them up would cost
/// every start a tenth of a millisecond.
void SilenceLibraryOutput();

}  // namespace quenlow::platform
