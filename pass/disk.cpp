#include "pass/disk.h"

namespace quenlow::pass {

Result<std::vector<std::string>> diskStore::GlobSearch(std::string_view) {
  return fail("Searching password stores is not available in this version of the host yet");
}

Result<std::unique_ptr<platform::File>> diskStore::Open(std::string_view) {
  return fail("Opening password-store entries is not available in this version of the host yet");
}

Result<EntryList> diskStore::FuzzySearch(std::string_view) {
  return fail("Fuzzy search is not available in this version of the host yet");
}

Result<EntryList> diskStore::Search(std::string_view query) {
  if (useFuzzy_) return FuzzySearch(query);
  auto found = GlobSearch(query);
  if (!found) return fail(found.error());
  return EntryList(std::move(*found));
}

}  // namespace quenlow::pass
