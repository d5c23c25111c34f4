#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#endif

#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace quenlow::platform {
namespace {

std::string ErrnoText(int err) { return ::strerror(err); }

// The kind of failure errno err is.
ErrorCode CodeOf(int err) {
  switch (err) {
    case ENOENT:
      return ErrorCode::kNotFound;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return ErrorCode::kOutOfResources;
    default:
      return ErrorCode::kFailed;
  }
}

constexpr char kNotRegularText[] = "not a regular file";

// A path with a NUL byte would name something else to the system than to the caller.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

Result<std::size_t> ReadFd(int fd, std::span<char> buf, const char* name) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return Fail(std::string("read ") + name + ": " + ErrnoText(errno));
  }
}

Result<void> WriteFd(int fd, std::string_view data, const char* name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("write ") + name + ": " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

class FdReader : public Reader {
 public:
  FdReader(int fd, const char* name) : fd_(fd), name_(name) {}
  Result<std::size_t> Read(std::span<char> buf) override { return ReadFd(fd_, buf, name_); }

 private:
  int fd_;
  const char* name_;
};

class FdWriter : public Writer {
 public:
  FdWriter(int fd, const char* name) : fd_(fd), name_(name) {}
  Result<void> Write(std::string_view data) override { return WriteFd(fd_, data, name_); }

 private:
  int fd_;
  const char* name_;
};

}  // namespace

File::~File() { (void)Close(); }

bool File::is_open() const { return handle_ >= 0; }

Result<std::unique_ptr<File>> File::OpenForReading(const std::string& path) {
  if (HasNul(path)) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  int fd;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    return Fail("open " + path + ": " + ErrnoText(err), CodeOf(err));
  }
  // Only a regular file is an entry: a device, a FIFO or a socket could feed a reader forever, or
  // hand it another process's stream.
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const std::string why = stated ? kNotRegularText : ErrnoText(errno);
    ::close(fd);
    return Fail("open " + path + ": " + why);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<File>(fd, path, static_cast<std::uint64_t>(st.st_size));
}

namespace {

EntryType TypeOf(mode_t m) {
  if (S_ISDIR(m)) return EntryType::kDirectory;
  if (S_ISLNK(m)) return EntryType::kSymlink;
  if (S_ISREG(m)) return EntryType::kFile;
  return EntryType::kOther;
}

Result<FileInfo> StatWith(const std::string& path, bool follow) {
  if (HasNul(path))
    return Fail(std::string(follow ? "stat " : "lstat ") + path + ": " + ErrnoText(EINVAL));
  struct stat st;
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    int err = errno;
    return Fail(std::string(follow ? "stat " : "lstat ") + path + ": " + ErrnoText(err),
                CodeOf(err));
  }
  return FileInfo{TypeOf(st.st_mode), FileId{static_cast<std::uint64_t>(st.st_dev),
                                             static_cast<std::uint64_t>(st.st_ino)}};
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) { return StatWith(path, true); }
Result<FileInfo> Lstat(const std::string& path) { return StatWith(path, false); }

#if defined(__linux__)
// Gives each entry of the directory open as fd to give, until give says to stop; 0, or -1 with
// errno set. The system call itself: readdir would look at the directory once more (fstat) and
// take a buffer from the heap for each directory.
template <std::size_t kBytes, typename Give>
int ReadEntries(int fd, Give& give) {
  alignas(8) char buf[kBytes];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) return n < 0 ? -1 : 0;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short reclen;
      std::memcpy(&reclen, buf + at + 16, sizeof reclen);
      if (!give(buf + at + 19, static_cast<unsigned char>(buf[at + 18]))) return 0;
      at += reclen;
    }
  }
}
#endif

Result<void> ReadDirectory(const std::string& path,
                           FunctionRef<bool(const FileId&, std::uint64_t)> enter,
                           FunctionRef<bool(std::string_view, EntryType)> each) {
  if (HasNul(path)) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  // errno, taken before anything else can change it.
  const auto failed = [&path](const char* op) {
    const int err = errno;
    return Fail(op + (" " + path) + ": " + ErrnoText(err), CodeOf(err));
  };
  if (fd < 0) return failed("open");
  // Closed however the reading ends, a callback that throws included.
  struct Closer {
    int fd;
#if !defined(__linux__)
    DIR* dir = nullptr;
#endif
    ~Closer() {
#if !defined(__linux__)
      if (dir != nullptr) {
        ::closedir(dir);
        return;
      }
#endif
      ::close(fd);
    }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return failed("fstat");
  if (!enter(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
             st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0)) {
    return {};
  }
  // Whether reading goes on.
  auto give = [&](const char* n, unsigned char d_type) {
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) return true;
    // The kind the directory tells, as stat would: DTTOIF makes d_type a file mode.
    return each(n, d_type == DT_UNKNOWN ? EntryType::kUnknown : TypeOf(DTTOIF(d_type)));
  };
#if defined(__linux__)
  // A directory of one block is read a block at a time, any other 32 KiB at a time: each page
  // of a buffer on the stack is touched when the function is entered, and a page that a thread
  // touches first costs it a fault.
  const int read = st.st_size <= 4096 ? ReadEntries<4096>(fd, give) : ReadEntries<32768>(fd, give);
  if (read < 0) return failed("readdir");
  return {};
#else
  closer.dir = ::fdopendir(fd);
  if (closer.dir == nullptr) return failed("open");
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(closer.dir);
    if (e == nullptr) {
      if (errno != 0) return failed("readdir");
      return {};
    }
    if (!give(e->d_name, e->d_type)) return {};
  }
#endif
}

Result<std::size_t> File::Read(std::span<char> buf) {
  if (!is_open()) return Fail("read " + path_ + ": file already closed");
  return ReadFd(static_cast<int>(handle_), buf, path_.c_str());
}

Result<void> File::Rewind() {
  if (!is_open()) return Fail("seek " + path_ + ": file already closed");
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) {
    return Fail("seek " + path_ + ": " + ErrnoText(errno));
  }
  return {};
}

Result<void> File::Close() {
  if (!is_open()) return {};
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Fail("close " + path_ + ": " + ErrnoText(errno));
  return {};
}

Reader& StandardInput() {
  static FdReader in(STDIN_FILENO, "/dev/stdin");
  return in;
}

File::Handle StandardOutputHandle() { return STDOUT_FILENO; }

bool ReaderGone(File::Handle handle) {
  // Only a hang-up is asked for: the system reports an error or a hang-up on a pipe whose
  // reading end is closed, whatever is asked.
  pollfd p{static_cast<int>(handle), 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void OwnDescriptorTable() {
  // ThreadSanitizer keeps one table of descriptors for the process: the same number opened and
  // closed in two tables would look to it like a race on one descriptor.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  (void)::unshare(CLONE_FILES);
#endif
}

Writer& StandardOutput() {
  static FdWriter out(STDOUT_FILENO, "/dev/stdout");
  return out;
}

void SilenceLibraryOutput() {
  // The descriptor stays: only the streams that libraries write through point elsewhere.
#if defined(__GLIBC__)
  // A stream that drops what it is given, made without opening a file.
  cookie_io_functions_t drop{};
  drop.write = [](void*, const char*, std::size_t size) -> ssize_t {
    return static_cast<ssize_t>(size);
  };
  if (FILE* null = ::fopencookie(nullptr, "w", drop)) stderr = null;
#else
  if (FILE* null = std::fopen("/dev/null", "we")) stderr = null;
#endif
}

void WriteStandardError(std::string_view text) {
  (void)WriteFd(STDERR_FILENO, text, "/dev/stderr");
}

}  // namespace quenlow::platform
