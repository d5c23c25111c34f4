// Files and the standard streams.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/stream.h"

namespace quenlow::platform {

/// A file opened for reading. It is closed when the object is destroyed, if Close was not called.
class File : public Reader {
 public:
  /// The descriptor on POSIX systems, the HANDLE value on Windows.
  using Handle = std::intptr_t;

  explicit File(Handle h, std::string path) : handle_(h), path_(std::move(path)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  /// Opens path for reading only, close-on-exec, positioned at its start.
  static Result<std::unique_ptr<File>> OpenForReading(const std::string& path);

  Result<std::size_t> Read(std::span<char> buf) override;
  /// Closes the file; later calls do nothing.
  Result<void> Close();

  Handle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  bool is_open() const;

 private:
  Handle handle_;
  std::string path_;
};

/// The process's standard input as a raw byte stream.
Reader& StandardInput();
/// The process's standard output as a raw byte stream. Writes go straight to the system.
Writer& StandardOutput();
/// The process's standard error. Failures to write there are ignored.
void WriteStandardError(std::string_view text);

}  // namespace quenlow::platform
