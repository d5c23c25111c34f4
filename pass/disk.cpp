#include "pass/disk.h"

#include <algorithm>

#include "fuzzy/fuzzy.h"
#include "platform/glob.h"
#include "platform/path.h"

namespace quenlow::pass {
namespace {

constexpr std::string_view kEntrySuffix = ".gpg";
constexpr char kNotFound[] = "Unable to find the item on disk";

// The search text and its parent domains: the part after the first "." for as long as the text
// holds two dots or more ("a.b.c.d", "b.c.d", "c.d").
std::vector<std::string> searchTexts(std::string_view query) {
  std::vector<std::string> texts{std::string(query)};
  for (std::string_view d = query; std::count(d.begin(), d.end(), '.') >= 2;) {
    d.remove_prefix(d.find('.') + 1);
    texts.emplace_back(d);
  }
  return texts;
}

// Appends to id the path of a globbed file relative to the walk root it was found under, with
// the system's separator. The glob writes clean paths that begin with the root, so that is a cut
// in the common case; Rel covers the rest.
Result<void> appendRelative(std::string& id, const std::string& root, std::string_view path,
                            const platform::System& sys) {
  std::string rel;
  std::string_view r;
  if (root == "." && !platform::IsAbs(path, sys)) {
    r = path;
  } else if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/' &&
             root.back() != '/') {
    r = path.substr(root.size() + 1);
  } else {
    auto full = platform::Rel(root, path, sys);
    if (!full) return fail(full.error());
    rel = std::move(*full);
    r = rel;
  }
  if (r.ends_with(kEntrySuffix)) r.remove_suffix(kEntrySuffix.size());
  const std::size_t start = id.size();
  id += r;
  if (sys.separator != '/')
    std::replace(id.begin() + static_cast<long>(start), id.end(), '/', sys.separator);
  return {};
}

}  // namespace

Result<std::vector<std::string>> diskStore::GlobSearch(std::string_view query) {
  const std::vector<std::string> texts = searchTexts(query);
  std::vector<std::string> result;
  for (const StoreDefinition& store : stores_) {
    // An empty store path is the working directory, as it is for Open.
    const std::string root = store.Path.empty() ? "." : store.Path;
    // Every pattern of one store shares its walk root, so one walk serves them all.
    std::vector<std::string> patterns;
    for (const std::string& d : texts) {
      patterns.push_back(root + "/**/" + d + "*/**/*.gpg");  // inside a directory named after d
      patterns.push_back(root + "/**/" + d + "*.gpg");       // a file named after d
    }
    auto found = platform::GlobAny(patterns, sys_);
    if (!found) return fail(found.error());
    for (const std::string& path : *found) {
      std::string id;
      id.reserve(store.Name.size() + 1 + path.size());
      (id += store.Name) += ':';
      if (auto made = appendRelative(id, root, path, sys_); !made) return fail(made.error());
      result.push_back(std::move(id));
    }
  }
  // Sorted byte-wise, each identifier once: a walk gives each path once, but two stores of the
  // same name can hold the same entry.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

Result<std::unique_ptr<platform::File>> diskStore::Open(std::string_view item) {
  const auto colon = item.find(':');
  if (colon == std::string_view::npos) return fail(kNotFound);
  const std::string_view name = item.substr(0, colon);
  const std::string file = std::string(item.substr(colon + 1)) + std::string(kEntrySuffix);
  for (const StoreDefinition& store : stores_) {
    if (store.Name != name) continue;
    std::string path = platform::Join({store.Path, file}, sys_);
    // Identifiers come from the extension: one that climbs out of its store names nothing in it.
    auto rel = platform::Rel(store.Path.empty() ? "." : store.Path, path, sys_);
    if (!rel || *rel == ".." || rel->starts_with(std::string("..") + sys_.separator)) continue;
    auto opened = platform::File::OpenForReading(path);
    if (opened) return opened;
    if (!opened.error().not_exist) return fail(opened.error());
  }
  return fail(kNotFound);
}

Result<EntryList> diskStore::FuzzySearch(std::string_view query) {
  auto all = GlobSearch("");
  if (!all) return fail(all.error());
  // Entries are ranked by their path alone; the store's name takes no part.
  std::vector<std::string> candidates;
  candidates.reserve(all->size());
  for (const std::string& id : *all) candidates.push_back(id.substr(id.find(':') + 1));
  EntryList result;  // absent until the first match
  for (const fuzzy::Match& m : fuzzy::Find(query, candidates)) {
    if (!result) result.emplace();
    result->push_back((*all)[static_cast<std::size_t>(m.Index)]);
  }
  return result;
}

Result<EntryList> diskStore::Search(std::string_view query) {
  if (useFuzzy_) return FuzzySearch(query);
  auto found = GlobSearch(query);
  if (!found) return fail(found.error());
  return EntryList(std::move(*found));
}

}  // namespace quenlow::pass
