#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/file.h"

namespace quenlow::platform {
namespace {

std::string errnoText(int err) { return ::strerror(err); }

Result<std::size_t> readFd(int fd, std::span<char> buf, const char* name) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return fail(std::string("read ") + name + ": " + errnoText(errno));
  }
}

Result<void> writeFd(int fd, std::string_view data, const char* name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("write ") + name + ": " + errnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

class FdReader : public Reader {
 public:
  FdReader(int fd, const char* name) : fd_(fd), name_(name) {}
  Result<std::size_t> Read(std::span<char> buf) override { return readFd(fd_, buf, name_); }

 private:
  int fd_;
  const char* name_;
};

class FdWriter : public Writer {
 public:
  FdWriter(int fd, const char* name) : fd_(fd), name_(name) {}
  Result<void> Write(std::string_view data) override { return writeFd(fd_, data, name_); }

 private:
  int fd_;
  const char* name_;
};

}  // namespace

File::~File() { (void)Close(); }

bool File::is_open() const { return handle_ >= 0; }

Result<std::unique_ptr<File>> File::OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("open " + path + ": " + errnoText(errno));
  return std::make_unique<File>(fd, path);
}

Result<std::size_t> File::Read(std::span<char> buf) {
  if (!is_open()) return fail("read " + path_ + ": file already closed");
  return readFd(static_cast<int>(handle_), buf, path_.c_str());
}

Result<void> File::Close() {
  if (!is_open()) return {};
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail("close " + path_ + ": " + errnoText(errno));
  return {};
}

Reader& StandardInput() {
  static FdReader in(STDIN_FILENO, "/dev/stdin");
  return in;
}

Writer& StandardOutput() {
  static FdWriter out(STDOUT_FILENO, "/dev/stdout");
  return out;
}

void WriteStandardError(std::string_view text) { (void)writeFd(STDERR_FILENO, text, "/dev/stderr"); }

}  // namespace quenlow::platform
