// Where the stores of a request are: the default store, and configured paths made real.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"
#include "pass/store.h"

namespace quenlow::pass {

/// The unprocessed directory of the default store: PASSWORD_STORE_DIR when it is set and not
/// empty, else ".password-store" in the user's home directory.
Result<std::string> DefaultStorePath(const System& sys = System::Current());

/// The longest store path, once expanded: the longest path Windows allows (32,767 characters),
/// where the other systems allow 4,096 bytes, and a bound on what variables can make of it.
inline constexpr std::size_t kMaxStorePath = 32768;

/// A configured store path with a leading "~/" made "$HOME/" and every $NAME and ${NAME}
/// expanded, once; nothing when that is longer than kMaxStorePath. Symbolic links are not
/// resolved yet.
std::optional<std::string> ExpandStorePath(std::string_view path,
                                           const System& sys = System::Current());

/// The stores of the request's settings (the default store "default" when there are none), each
/// path with "~/" and $VARIABLES expanded and every symbolic link resolved; a relative path stays
/// relative to the working directory. Fails with the first store whose path can't be resolved or
/// is empty once expanded.
Result<std::vector<StoreDefinition>> ResolveStores(const std::vector<StoreDefinition>& stores,
                                                   const System& sys = System::Current());

}  // namespace quenlow::pass
