// The password stores of one request: what the host asks of them, and how they are found.
#pragma once

#include <cstddef>
#include <limits>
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

/// How much of a list a reply can hold: the list's first entries, for as long as the sum of their
/// costs stays within bytes.
struct ListBudget {
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  std::size_t (*cost)(std::string_view id) = nullptr;  // nullptr: an entry costs its size
};

/// The first entries of a list that fit a budget, and how long the whole list is.
struct Listing {
  EntryList entries;
  /// The entries of the whole list. Where the list is cut, an entry that two stores of the same
  /// name both hold may count twice among those left out.
  std::size_t total = 0;
  /// Whether folders were left unwalked because every entry they could hold would come after the
  /// cut: total then counts only what was walked, and the whole list is longer.
  bool total_is_lower_bound = false;
  /// How many ways into folders reached again by links were not walked (see WalkBelow): the
  /// list holds what the store holds, but not every way to it.
  std::size_t ways_left_out = 0;
};

/// The password stores that one request works on.
class Store {
 public:
  virtual ~Store() = default;
  /// The identifiers of the entries whose path names domain, or one of its parent domains,
  /// sorted byte-wise and without repeats: as much of that list as fits budget.
  virtual Result<Listing> MatchDomain(std::string_view domain, const ListBudget& budget) = 0;
  /// The free-text search: with fuzzy, every entry ranked against text, best first, leaving out
  /// those that don't match; otherwise the same list as MatchDomain(text). As much of the list as
  /// fits budget.
  virtual Result<Listing> Search(std::string_view text, bool fuzzy, const ListBudget& budget) = 0;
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
