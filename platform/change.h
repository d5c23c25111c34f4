// Changing the file system: what the setup program needs to put manifests in place and take them
// away again. The host itself never writes a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quenlow::platform {

/// Makes the directory at path and every missing one above it (mode 0755 before the umask). Each
/// directory made is added to made, the outermost first.
Result<void> MakeDirectories(const std::string& path, std::vector<std::string>* made = nullptr);

/// Puts text at path whole: written to a new file beside it, which then takes its place in one
/// step, so that a reader sees either the old file or the new one. The file gets mode (0644, or
/// 0755 for a program) before the umask.
Result<void> WriteFileReplacing(const std::string& path, std::string_view text, int mode = 0644);

/// Removes the file (or symbolic link) at path. A failure because it does not exist has the code
/// ErrorCode::kNotFound.
Result<void> RemoveFile(const std::string& path);

/// Removes the directory at path when it is empty; false when it holds anything or is no
/// directory.
bool RemoveEmptyDirectory(const std::string& path);

/// Makes a new directory of the process's own (mode 0700) for temporary files, and gives its path.
Result<std::string> MakeTempDirectory();

/// Whether path (after symbolic links) is a regular file the process may run.
bool IsExecutableFile(const std::string& path);

/// Whether the process runs with the rights of the system's administrator (root).
bool IsAdministrator();

/// The name of the user who owns path (not following a link at its end), when that is neither
/// the administrator nor the process's own user: someone else's folder, which the administrator
/// must not write into on that user's behalf. Nothing for a path that does not exist, and on
/// Windows. A user without a name is shown by number ("uid 1001").
std::optional<std::string> ForeignOwner(const std::string& path);

/// The process's working directory.
Result<std::string> CurrentDirectory();

}  // namespace quenlow::platform
