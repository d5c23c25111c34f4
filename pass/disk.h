// The password stores of one request, as directories on the local disk.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/system.h"
#include "fuzzy/fuzzy.h"
#include "pass/store.h"
#include "pass/walk.h"

namespace quenlow::pass {

class DiskStore : public Store {
 public:
  /// stores: resolved definitions, in the order of the settings; never empty.
  explicit DiskStore(std::vector<StoreDefinition> stores, const System& sys = System::Current())
      : stores_(std::move(stores)), sys_(sys) {}

  Result<Listing> MatchDomain(std::string_view domain, const ListBudget& budget) override;
  Result<Listing> Search(std::string_view text, bool fuzzy, const ListBudget& budget) override;
  Result<std::unique_ptr<platform::File>> Open(std::string_view id) override;

  /// How many threads may walk a store at once (0: one for each hardware thread).
  void set_max_threads(std::size_t n) { max_threads_ = n; }
  /// The stream (the host's standard output) whose reader going stops a walk: see GlobEach.
  void set_ends_with(std::optional<platform::File::Handle> h) { ends_with_ = h; }

 private:
  /// The patterns of one store, below root, that find domain and its parent domains.
  Result<std::vector<GlobPattern>> Patterns(std::string_view domain, const std::string& root) const;
  /// The entries the patterns for domain find in every store, as much of the list as fits budget:
  /// sorted, or ranked against a query and only those that match it.
  Result<Listing> List(std::string_view domain, const ListBudget& budget,
                       const fuzzy::Matcher* ranked);

  std::vector<StoreDefinition> stores_;
  const System& sys_;
  std::size_t max_threads_ = 0;
  std::optional<platform::File::Handle> ends_with_;
};

/// Resolves a request's stores on the local disk (see ResolveStores).
class DiskStoreResolver : public StoreResolver {
 public:
  /// ends_with: the stream whose reader going stops the walks of every store resolved.
  explicit DiskStoreResolver(const System& sys = System::Current(),
                             std::optional<platform::File::Handle> ends_with = std::nullopt)
      : sys_(sys), ends_with_(ends_with) {}
  Result<std::unique_ptr<Store>> Resolve(const std::vector<StoreDefinition>& stores) override;

 private:
  const System& sys_;
  std::optional<platform::File::Handle> ends_with_;
};

}  // namespace quenlow::pass
