// The password stores of one request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/system.h"
#include "quenlow/records.h"
#include "quenlow/reply.h"

namespace quenlow::pass {

/// The password stores that one request works on.
class Store {
 public:
  virtual ~Store() = default;
  /// The identifiers of the entries whose path names query, or one of its parent domains, sorted
  /// byte-wise and without repeats. Never absent.
  virtual Result<std::vector<std::string>> GlobSearch(std::string_view query) = 0;
  /// Opens the encrypted file of the entry with identifier item.
  virtual Result<std::unique_ptr<platform::File>> Open(std::string_view item) = 0;
  /// The free-text search: fuzzy ranking or the domain search, as the settings say.
  virtual Result<EntryList> Search(std::string_view query) = 0;
};

/// The stores of the request's settings (the default store when there are none), each path with
/// "~/" and $VARIABLES expanded and every symbolic link resolved. Fails with the first store whose
/// path can't be resolved.
Result<std::unique_ptr<Store>> NewDefaultStore(const std::vector<StoreDefinition>& stores,
                                               bool useFuzzy,
                                               const platform::System& sys = platform::System::current());

/// The unprocessed directory of the default store: PASSWORD_STORE_DIR when it is set and not
/// empty, else ".password-store" in the user's home directory.
Result<std::string> defaultStorePath(const platform::System& sys = platform::System::current());

/// A configured store path with a leading "~/" made "$HOME/" and every $NAME and ${NAME}
/// expanded, once. Symbolic links are not resolved yet.
std::string expandStorePath(std::string_view path,
                            const platform::System& sys = platform::System::current());

}  // namespace quenlow::pass
