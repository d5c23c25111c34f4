// diskStore: the password stores of one request, as directories on the local disk.
#pragma once

#include <vector>

#include "pass/store.h"

namespace quenlow::pass {

class diskStore : public Store {
 public:
  diskStore(std::vector<StoreDefinition> stores, bool useFuzzy,
            const platform::System& sys = platform::System::current())
      : stores_(std::move(stores)), useFuzzy_(useFuzzy), sys_(sys) {}

  Result<std::vector<std::string>> GlobSearch(std::string_view query) override;
  Result<std::unique_ptr<platform::File>> Open(std::string_view item) override;
  Result<EntryList> Search(std::string_view query) override;
  /// Every entry of every store, ranked against query, best first; absent when none matches.
  Result<EntryList> FuzzySearch(std::string_view query);

  /// The stores, in the order of the settings, with resolved paths. Never empty.
  const std::vector<StoreDefinition>& stores() const { return stores_; }
  bool useFuzzy() const { return useFuzzy_; }

 private:
  std::vector<StoreDefinition> stores_;
  bool useFuzzy_;
  const platform::System& sys_;
};


}  // namespace quenlow::pass
