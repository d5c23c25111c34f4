/*
 * Makes, replaces and removes files and directories through POSIX calls, turning errno into a
 * message that names the operation and the path. The functions share no state, so a caller undoes
 * its work by handing the list from MakeDirectories to RemoveEmptyDirectory, innermost first.
 * Paths holding a NUL byte are turned away before a system call sees them.
 */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/path.h"
#include "platform/change.h"

namespace quenlow::platform {
namespace {

std::string Why(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + ::strerror(err);
}

// A std::string may hold a NUL but c_str() ends there, so "a\0b" would act on "a", a different
// file.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Result<void> MakeDirectories(const std::string& path, std::vector<std::string>* made) {
  if (HasNul(path)) return Fail(Why("mkdir", path, EINVAL));
  // The missing directories, innermost first, then made outermost first.
  std::vector<std::string> missing;
  std::string dir = Clean(path);
  for (;;) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Fail(Why("mkdir", dir, ENOTDIR));
      break;
    }
    // ENOTDIR means something higher up is a file: climbing on reaches that file, and the S_ISDIR
    // test then names it in the error.
    if (errno != ENOENT && errno != ENOTDIR) return Fail(Why("stat", dir, errno));
    missing.push_back(dir);
    std::string parent = Clean(Join({dir, ".."}));
    if (parent == dir) break;
    dir = parent;
  }
  // With only /t present, /t/a/b/c is gathered as c, b, a and made as a, b, c. EEXIST is tolerated
  // because another process may make the same directory after the stat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(Why("mkdir", *it, errno));
    }
    if (made != nullptr) made->push_back(*it);
  }
  return {};
}

Result<void> WriteFileReplacing(const std::string& path, std::string_view text, int mode) {
  if (HasNul(path)) return Fail(Why("open", path, EINVAL));
  // Beside the target, so that both are on one file system: rename cannot cross to another.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Fail(Why("open", temp, errno));
  // The error number comes in as an argument because close and unlink may overwrite errno.
  auto abandon = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(Why(op, op[0] == 'r' ? path : temp, err));
  };
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp makes the file 0600; it gets the mode asked for, less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // fchmod does not apply the umask, so it is taken off here: 0755 under umask 027 gives 0750.
  if (::fchmod(fd, static_cast<mode_t>(mode) & ~mask) != 0) return abandon("chmod", errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon("write", errno);
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return abandon("fsync", errno);
  // A failed close is handled here and not by abandon, which would close the descriptor a second
  // time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail(Why("close", temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail(Why("rename", path, err));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (HasNul(path)) return Fail(Why("remove", path, EINVAL));
  if (::unlink(path.c_str()) != 0) {
    int err = errno;
    return Fail(Why("remove", path, err),
                err == ENOENT ? ErrorCode::kNotFound : ErrorCode::kFailed);
  }
  return {};
}

bool RemoveEmptyDirectory(const std::string& path) {
  return !HasNul(path) && ::rmdir(path.c_str()) == 0;
}

Result<std::string> MakeTempDirectory() {
  const char* tmp = ::getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp, so the result doesn't depend on the
  // working directory.
  std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  std::string pattern = Join({dir, "quenlow-setup.XXXXXX"});
  if (::mkdtemp(pattern.data()) == nullptr) return Fail(Why("mkdir", pattern, errno));
  return pattern;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return !HasNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool IsAdministrator() { return ::geteuid() == 0; }

std::optional<std::string> ForeignOwner(const std::string& path) {
  struct stat st;
  if (HasNul(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_uid == 0 || st.st_uid == ::geteuid()) return std::nullopt;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // An unknown uid is no error to getpwuid_r: it returns 0 and leaves found null, hence both
  // tests.
  if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
    return std::string(found->pw_name);
  return "uid " + std::to_string(st.st_uid);
}

Result<std::string> CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only a short buffer is worth another try. It doubles from 4096 bytes up to 1 MiB, and then
    // ERANGE is reported too.
    if (errno != ERANGE || buf.size() >= (1u << 20)) return Fail(Why("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

}  // namespace quenlow::platform
