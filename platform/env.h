// The environment and the current user's home directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"

namespace quenlow::platform {

/// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> GetEnv(const std::string& name);

/// The program's arguments after its name, in UTF-8: argv as given on POSIX systems; on Windows
/// the process's own command line, split as the C runtime splits it (argv there is in the ANSI
/// code page, which can't hold every name).
std::vector<std::string> Arguments(int argc, char** argv);

/// The whole environment of the process, "NAME=value" each (setup only: what it gives the
/// programs it starts, changed, as their own).
std::vector<std::string> Environment();

/// Expand with the process's environment; unset variables become the empty string. Nothing
/// when the result would be longer than max_size bytes.
std::optional<std::string> ExpandEnv(std::string_view s, std::size_t max_size);

/// The current user's home directory, found the way the given system finds it.
Result<std::string> HomeDir(const System& sys = System::Current());

/// The home directory from the user database entry of the process's user id.
Result<std::string> HomeFromUserDatabase();
/// Has the user database asked only of the sources the C library holds in itself (on glibc, the
/// files of /etc), never of a module it would load. For a program linked statically with glibc:
/// a module is loaded with the system's own C library, of whatever version it is, beside the one
/// the program carries, which glibc supports only when the two are the same.
void UseBuiltInUserDatabase();
/// The profile directory of the account the process runs as.
Result<std::string> HomeFromProfile();

}  // namespace quenlow::platform
