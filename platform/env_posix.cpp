/*
 * Answers questions about the environment, the arguments and the user's home directory through
 * POSIX calls, and returns copies, so no result points into storage that the C library or the
 * process may change later.
 */
#include <pwd.h>
#include <string.h>
#if defined(__GLIBC__)
#include <nss.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/env.h"

extern char** environ;

namespace quenlow::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past argv + argc, so the range is built only above 1.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::vector<std::string> Environment() {
  std::vector<std::string> all;
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) all.emplace_back(*v);
  return all;
}

Result<std::string> HomeFromUserDatabase() {
  uid_t uid = ::getuid();
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    struct passwd pw;
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    // The buffer doubles while the entry does not fit, 1024 to 2048 and so on; from 1 MiB up,
    // ERANGE is reported as a failure.
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0) {
      return Fail("user: lookup userid " + std::to_string(uid) + ": " + ::strerror(err));
    }
    // No error and no entry means the id is unknown.
    if (found == nullptr) return Fail("user: unknown userid " + std::to_string(uid));
    return std::string(pw.pw_dir);
  }
}

void UseBuiltInUserDatabase() {
#if defined(__GLIBC__)
  (void)::__nss_configure_lookup("passwd", "files");
#endif
}

Result<std::string> HomeFromProfile() {
  return Fail("user: the profile directory exists only on Windows");
}

}  // namespace quenlow::platform
