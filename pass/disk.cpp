#include "pass/disk.h"

#include <algorithm>
#include <optional>

#include "base/path.h"
#include "base/unicode.h"
#include "fuzzy/fuzzy.h"
#include "pass/config.h"
#include "pass/glob.h"
#include "platform/file.h"

namespace quenlow::pass {
namespace {

constexpr std::string_view kEntrySuffix = ".gpg";
constexpr char kNotFoundText[] = "Unable to find the item on disk";

// No name of one level is longer than 255 bytes or UTF-16 units (765 bytes of UTF-8), and
// where letter case is ignored a character matches another at most three times shorter: a
// plain search text longer than this matches no name.
constexpr std::size_t kLongestMatchingText = 4096;
// The most text that the search texts of a query that is not plain may hold together, each
// becoming patterns of its own.
constexpr std::size_t kMaxSearchText = 256 * 1024;
constexpr char kTooLargeText[] = "glob: the patterns are too large to match";

// Where the search text and its parent domains begin in query: at 0, and after the first "." of
// the text before for as long as that holds two dots or more ("a.b.c.d", "b.c.d", "c.d").
std::vector<std::size_t> SearchStarts(std::string_view query) {
  std::vector<std::size_t> starts{0};
  std::size_t dots = static_cast<std::size_t>(std::count(query.begin(), query.end(), '.'));
  for (std::size_t at = 0; dots >= 2; --dots) {
    at = query.find('.', at) + 1;
    starts.push_back(at);
  }
  return starts;
}

constexpr std::string_view kInDirectory = "*/**/*.gpg";  // inside a directory named after the text
constexpr std::string_view kFile = "*.gpg";              // a file named after the text

// Appends to id the path of a globbed file relative to the walk root it was found under, with
// the system's separator. The glob writes clean paths that begin with the root, so that is a cut
// in the common case; Rel covers the rest.
Result<void> AppendRelative(std::string& id, const std::string& root, std::string_view path,
                            const System& sys) {
  std::string rel;
  std::string_view r;
  if (root == "." && !IsAbs(path, sys)) {
    r = path;
  } else if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/' &&
             root.back() != '/') {
    r = path.substr(root.size() + 1);
  } else {
    auto full = Rel(root, path, sys);
    if (!full) return Fail(full.error());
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

// U+FFFD in UTF-8: what the reply shows in place of each byte of a name that is not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The path of the file below root whose names, once made valid UTF-8, are the levels of rel:
// how an identifier listed with U+FFFD finds the file it came from. Nothing when no file has
// such names; a failure when several have.
Result<std::optional<std::string>> FindByReplyName(const std::string& root, std::string_view rel,
                                                   const System& sys) {
  std::string path = root;
  for (std::size_t start = 0; start <= rel.size();) {
    std::size_t end = start;
    while (end < rel.size() && !sys.IsSeparator(rel[end])) ++end;
    const std::string_view level = rel.substr(start, end - start);
    start = end + 1;
    if (level.find(kReplacement) == std::string_view::npos) {
      path = Join({path, level}, sys);
      continue;
    }
    auto listing = platform::ListDirectory(path.empty() ? "." : path);
    if (!listing) return std::optional<std::string>();
    std::vector<std::string> named;
    for (const platform::DirEntry& e : listing->entries) {
      if (ToValidUtf8(e.name) == level) named.push_back(e.name);
    }
    if (named.empty()) return std::optional<std::string>();
    if (named.size() > 1) {
      return Fail(std::to_string(named.size()) + " files in " + (path.empty() ? "." : path) +
                  " have names that read as \"" + std::string(level) +
                  "\": their bytes that are not UTF-8 differ, so the item names none of them");
    }
    path = Join({path, named.front()}, sys);
  }
  return std::optional<std::string>(std::move(path));
}

}  // namespace

Result<EntryList> DiskStore::MatchDomain(std::string_view domain) {
  std::vector<std::size_t> starts = SearchStarts(domain);
  // A plain text and its parents are suffixes of one text, matched by one pattern of each kind;
  // those too long to match a name are left out. Any other text is a pattern of its own, and
  // together they are held to a size.
  const bool plain = IsPlainGlobText(domain, sys_);
  if (plain) {
    std::erase_if(starts, [&](std::size_t s) { return domain.size() - s > kLongestMatchingText; });
  } else {
    std::size_t total = 0;
    for (std::size_t s : starts) total += domain.size() - s;
    if (total > kMaxSearchText) return Fail(kTooLargeText, ErrorCode::kTooLarge);
  }
  std::vector<std::string> result;
  for (const StoreDefinition& store : stores_) {
    if (starts.empty()) break;
    // An empty store path is the working directory, as it is for Open.
    const std::string root = store.path.empty() ? "." : store.path;
    const std::string head = root + "/**/";
    // Every pattern of one store shares its walk root, so one walk serves them all.
    std::vector<GlobPattern> patterns;
    for (std::string_view tail : {kInDirectory, kFile}) {
      if (plain) {
        patterns.push_back(CompileGlobFamily(head, domain, starts, tail, sys_));
        continue;
      }
      for (std::size_t s : starts) {
        std::string p = head;
        (p += domain.substr(s)) += tail;
        patterns.push_back(CompileGlob(p, sys_));
      }
    }
    auto found = GlobAny(patterns, sys_);
    if (!found) return Fail(found.error());
    for (const std::string& path : *found) {
      std::string id;
      id.reserve(store.name.size() + 1 + path.size());
      (id += store.name) += ':';
      if (auto made = AppendRelative(id, root, path, sys_); !made) return Fail(made.error());
      result.push_back(std::move(id));
    }
  }
  // Sorted byte-wise, each identifier once: a walk gives each path once, but two stores of the
  // same name can hold the same entry.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

Result<std::unique_ptr<platform::File>> DiskStore::Open(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return Fail(kNotFoundText, ErrorCode::kNotFound);
  const std::string_view name = id.substr(0, colon);
  const std::string file = std::string(id.substr(colon + 1)) + std::string(kEntrySuffix);
  for (const StoreDefinition& store : stores_) {
    if (store.name != name) continue;
    std::string path = Join({store.path, file}, sys_);
    // Identifiers come from the extension: one that climbs out of its store names nothing in it.
    auto rel = Rel(store.path.empty() ? "." : store.path, path, sys_);
    if (!rel || *rel == ".." || rel->starts_with(std::string("..") + sys_.separator)) continue;
    auto opened = platform::File::OpenForReading(path);
    if (opened) return opened;
    if (opened.error().code != ErrorCode::kNotFound) return Fail(opened.error());
    // The reply wrote U+FFFD for bytes of a name that are not UTF-8: find the name it came from.
    if (rel->find(kReplacement) != std::string::npos) {
      auto original = FindByReplyName(store.path, *rel, sys_);
      if (!original) return Fail(original.error());
      if (*original) {
        opened = platform::File::OpenForReading(**original);
        if (opened || opened.error().code != ErrorCode::kNotFound) return opened;
      }
    }
  }
  return Fail(kNotFoundText, ErrorCode::kNotFound);
}

Result<EntryList> DiskStore::FuzzySearch(std::string_view text) {
  auto all = MatchDomain("");
  if (!all) return Fail(all.error());
  // Entries are ranked by their path alone; the store's name takes no part.
  std::vector<std::string> candidates;
  candidates.reserve(all->size());
  for (const std::string& id : *all) candidates.push_back(id.substr(id.find(':') + 1));
  EntryList result;
  for (const fuzzy::Match& m : fuzzy::Find(text, candidates)) {
    result.push_back((*all)[static_cast<std::size_t>(m.index)]);
  }
  return result;
}

Result<EntryList> DiskStore::Search(std::string_view text, bool fuzzy) {
  if (fuzzy) return FuzzySearch(text);
  return MatchDomain(text);
}

Result<std::unique_ptr<Store>> DiskStoreResolver::Resolve(
    const std::vector<StoreDefinition>& stores) {
  auto resolved = ResolveStores(stores, sys_);
  if (!resolved) return Fail(resolved.error());
  return std::make_unique<DiskStore>(std::move(*resolved), sys_);
}

}  // namespace quenlow::pass
