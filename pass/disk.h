// The password stores of one request, as directories on the local disk.
#pragma once

#include <memory>
#include <vector>

#include "base/system.h"
#include "pass/store.h"

namespace quenlow::pass {

class DiskStore : public Store {
 public:
  /// stores: resolved definitions, in the order of the settings; never empty.
  explicit DiskStore(std::vector<StoreDefinition> stores, const System& sys = System::Current())
      : stores_(std::move(stores)), sys_(sys) {}

  Result<EntryList> MatchDomain(std::string_view domain) override;
  Result<EntryList> Search(std::string_view text, bool fuzzy) override;
  Result<std::unique_ptr<platform::File>> Open(std::string_view id) override;

  const std::vector<StoreDefinition>& stores() const { return stores_; }

 private:
  /// Every entry of every store, ranked against text, best first; empty when none matches.
  Result<EntryList> FuzzySearch(std::string_view text);

  std::vector<StoreDefinition> stores_;
  const System& sys_;
};

/// Resolves a request's stores on the local disk (see ResolveStores).
class DiskStoreResolver : public StoreResolver {
 public:
  explicit DiskStoreResolver(const System& sys = System::Current()) : sys_(sys) {}
  Result<std::unique_ptr<Store>> Resolve(const std::vector<StoreDefinition>& stores) override;

 private:
  const System& sys_;
};

}  // namespace quenlow::pass
