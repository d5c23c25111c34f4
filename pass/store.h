// The password stores of one request: what the host asks of them, and how they are found.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace quenlow::pass {

/// One configured password store.
struct StoreDefinition {
  std::string name;  // the part before the ":" of the store's entry identifiers
  std::string path;  // the root directory; may begin with "~/" and hold $VARIABLES

  bool operator==(const StoreDefinition&) const = default;
};

/// Entry identifiers: the store's name, ":", and the entry's path below the store without ".gpg".
using EntryList = std::vector<std::string>;

/// The password stores that one request works on.
class Store {
 public:
  virtual ~Store() = default;
  /// The identifiers of the entries whose path names domain, or one of its parent domains,
  /// sorted byte-wise and without repeats.
  virtual Result<EntryList> MatchDomain(std::string_view domain) = 0;
  /// The free-text search: with fuzzy, every entry ranked against text, best first, leaving out
  /// those that don't match; otherwise the same list as MatchDomain(text).
  virtual Result<EntryList> Search(std::string_view text, bool fuzzy) = 0;
  /// Opens the encrypted file of the entry with identifier id.
  virtual Result<std::unique_ptr<platform::File>> Open(std::string_view id) = 0;
};

/// Finds the stores a request names.
class StoreResolver {
 public:
  virtual ~StoreResolver() = default;
  /// The stores of the request's settings (the default store when there are none). Fails with
  /// the first store that can't be found.
  virtual Result<std::unique_ptr<Store>> Resolve(const std::vector<StoreDefinition>& stores) = 0;
};

}  // namespace quenlow::pass
