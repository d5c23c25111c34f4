// Paths: lexical operations with the separator rules of a given system, and the resolution of
// symbolic links on this one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"

namespace quenlow {

/// Length of the leading volume name: "C:" or "\\host\share" on Windows, 0 elsewhere.
std::size_t VolumeNameLength(std::string_view path, const System& sys = System::Current());

/// The shortest lexically equivalent path: repeated separators collapse, "." elements vanish, and
/// ".." removes the element before it (a rooted path never climbs above its root). The result is
/// "." for an empty path, and uses the system's separator throughout.
std::string Clean(std::string_view path, const System& sys = System::Current());

/// Joins the non-empty elements with the system's separator and cleans the result. The result is
/// empty when every element is.
std::string Join(std::initializer_list<std::string_view> elems,
                 const System& sys = System::Current());

/// The last element of path: trailing separators and any volume name are removed first. Gives
/// "." for an empty path and a single separator for a path of separators only.
std::string Base(std::string_view path, const System& sys = System::Current());

/// The path of target relative to base, lexically, with the system's separator: what joined to
/// base gives target. On Windows the comparison ignores letter case. Fails when there is none,
/// as between an absolute and a relative path.
Result<std::string> Rel(std::string_view base, std::string_view target,
                        const System& sys = System::Current());

/// The elements of a search list such as PATH, in order, empty ones included: split at ":", or
/// at ";" on Windows.
std::vector<std::string> SplitList(std::string_view list, const System& sys = System::Current());

/// Whether path is absolute on the given system.
bool IsAbs(std::string_view path, const System& sys = System::Current());

}  // namespace quenlow
