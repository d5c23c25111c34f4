// Resolving symbolic links on this system. The lexical operations on paths are in base/path.h.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quenlow::platform {

/// The path with every symbolic link along it replaced by its target, cleaned. A relative path
/// stays relative, and an empty path stays empty. Every element must exist; a failure names the
/// failing call, the path up to the failing element, and the system's reason, as in
/// "lstat /home/u/nope: No such file or directory".
Result<std::string> EvalSymlinks(std::string_view path);

}  // namespace quenlow::platform
