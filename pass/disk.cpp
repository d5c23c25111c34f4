#include "pass/disk.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/path.h"
#include "base/unicode.h"
#include "fuzzy/fuzzy.h"
#include "pass/config.h"
#include "pass/keeper.h"
#include "pass/walk.h"
#include "platform/env.h"
#include "platform/file.h"

namespace quenlow::pass {
namespace {

constexpr std::string_view kEntrySuffix = ".gpg";
constexpr char kNotFoundText[] = "Unable to find the item on disk";

// No name of one level is longer than 255 bytes or UTF-16 units (765 bytes of UTF-8), and
// where letter case is ignored a character matches another at most three times shorter: a
// search text without separators that holds more than this besides its "*"s matches no name.
constexpr std::size_t kLongestMatchingText = 4096;
// What the search texts of a query that is no family may come to together, each becoming
// patterns of its own: each byte counts one, and each "*" four besides, as the "[^/]*" it
// becomes takes the matcher about five times what a letter takes. The heaviest texts within it
// compile in well under a second and 64 MiB.
constexpr std::size_t kMaxPatternWeight = 128 * 1024;
constexpr std::size_t kStarWeight = 4;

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

// Appends to id the path of a globbed file (or, with entry false, of a directory) relative to the
// walk root it was found under, with the system's separator; an entry's without its suffix. The
// glob writes clean paths that begin with the root, so that is a cut in the common case; Rel
// covers the rest.
Result<void> AppendRelative(std::string& id, std::string_view root, std::string_view path,
                            const System& sys, bool entry = true) {
  std::string rel;
  std::string_view r;
  if (root == "." && !IsAbs(path, sys)) {
    r = path;
  } else if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/' &&
             root.back() != '/') {
    r = path.substr(root.size() + 1);
  } else {
    auto full = Rel(std::string(root), std::string(path), sys);
    if (!full) return Fail(full.error());
    rel = std::move(*full);
    r = rel;
  }
  if (entry && r.ends_with(kEntrySuffix)) r.remove_suffix(kEntrySuffix.size());
  const std::size_t start = id.size();
  id += r;
  if (sys.separator != '/')
    std::replace(id.begin() + static_cast<long>(start), id.end(), '/', sys.separator);
  return {};
}

// U+FFFD in UTF-8: what the reply shows in place of each byte of a name that is not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The path of the file below root whose names, once made valid UTF-8, are the levels of rel:
// how an identifier listed with U+FFFD finds the file it came from. Level by level, only the
// directories that exist and read as the level are followed, so that a name that reads like
// another on the way costs nothing unless both lead to an entry; what is looked at is what the
// store holds. Nothing when no file has such names; a failure when several have.
Result<std::optional<std::string>> FindByReplyName(const std::string& root, std::string_view rel,
                                                   const System& sys) {
  // Each way followed so far, with the directory its last level is in.
  struct Way {
    std::string dir, path;
  };
  std::vector<Way> ways{{root, root}};
  std::string_view level;
  for (std::size_t start = 0; start <= rel.size() && !ways.empty();) {
    std::size_t end = start;
    while (end < rel.size() && !sys.IsSeparator(rel[end])) ++end;
    level = rel.substr(start, end - start);
    start = end + 1;
    if (level.find(kReplacement) == std::string_view::npos) {
      for (Way& w : ways) {
        w.dir = w.path;
        w.path = Join({w.path, level}, sys);
      }
      continue;
    }
    std::vector<Way> next;
    for (const Way& w : ways) {
      auto listing = platform::ListDirectory(w.path.empty() ? "." : w.path);
      if (!listing && listing.error().code == ErrorCode::kOutOfResources)
        return Fail(listing.error());
      if (!listing) continue;  // not a directory, or not one that can be read: no way through
      for (const platform::DirEntry& e : listing->entries) {
        if (ToValidUtf8(e.name) == level) next.push_back({w.path, Join({w.path, e.name}, sys)});
      }
    }
    ways = std::move(next);
  }
  // The ways that end at a file.
  std::erase_if(ways, [](const Way& w) {
    auto info = platform::Stat(w.path);
    return !info || info->type == platform::EntryType::kDirectory;
  });
  if (ways.empty()) return std::optional<std::string>();
  if (ways.size() > 1) {
    const std::string& dir = ways.front().dir;
    const bool one_dir =
        std::all_of(ways.begin(), ways.end(), [&](const Way& w) { return w.dir == dir; });
    return Fail(std::to_string(ways.size()) + " files in " +
                (one_dir ? (dir.empty() ? std::string(".") : dir) + " have names that read as \"" +
                               std::string(level)
                         : (root.empty() ? std::string(".") : root) +
                               " have paths that read as \"" + std::string(rel)) +
                "\": their bytes that are not UTF-8 differ, so the item names none of them");
  }
  return std::optional<std::string>(std::move(ways.front().path));
}

}  // namespace

Result<std::vector<GlobPattern>> DiskStore::Patterns(std::string_view domain,
                                                     const std::string& root) const {
  std::vector<std::size_t> starts = SearchStarts(domain);
  // A text without separators and its parents are suffixes of one text, matched by one pattern
  // of each kind; those too long to match a name are left out. Any other text is a pattern of
  // its own, and together they are held to a weight.
  const bool family = FitsGlobFamily(domain, sys_);
  // The "*"s from each start to the end, counted on the way through the starts.
  const auto stars = [&](std::size_t from, std::size_t to) {
    return static_cast<std::size_t>(std::count(domain.begin() + static_cast<long>(from),
                                               domain.begin() + static_cast<long>(to), '*'));
  };
  std::size_t stars_after = stars(0, domain.size());
  std::vector<std::size_t> kept;
  std::size_t weight = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) stars_after -= stars(starts[i - 1], starts[i]);
    const std::size_t length = domain.size() - starts[i];
    if (family) {
      if (length - stars_after <= kLongestMatchingText) kept.push_back(starts[i]);
      continue;
    }
    weight += length + kStarWeight * stars_after;
    if (weight > kMaxPatternWeight) return Fail(kPatternsTooLargeText, ErrorCode::kTooLarge);
  }
  if (family) starts = std::move(kept);
  std::vector<GlobPattern> patterns;
  if (starts.empty()) return patterns;
  // The store's directory is taken as it was resolved: it is no pattern. Every pattern of one
  // store shares it as walk root, so one walk serves them all.
  constexpr std::string_view head = "**/";
  // An element "$NAME" of the text stands for the host's environment variable.
  const GlobVariables variables = [](const std::string& name) { return platform::GetEnv(name); };
  for (std::string_view tail : {kInDirectory, kFile}) {
    if (family) {
      patterns.push_back(CompileGlobFamily(root, head, domain, starts, tail, sys_, variables));
      continue;
    }
    for (std::size_t s : starts) {
      std::string p(head);
      (p += domain.substr(s)) += tail;
      patterns.push_back(CompileGlobBelow(root, p, sys_, variables));
    }
  }
  return patterns;
}

namespace {

// The names of the stores that share one folder, in the order in which their identifiers of any
// one entry come in the list. For names without ":" that order is the same for every entry (the
// order of the name and its ":"), so that once one of them can't reach the listing, none after it
// can; names that hold ":" are ranked on their own, as the part after their first ":" takes part
// in matching.
struct SharedFolder {
  std::string root;
  std::vector<std::size_t> stores;        // indices into the request's stores, in their order
  std::vector<std::string_view> plain;    // the distinct names without ":", in the list's order
  std::vector<std::string_view> coloned;  // the distinct names with ":"
};

// Whether a + ":" comes before b + ":" in byte order.
bool IdBefore(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (const int c = a.substr(0, n).compare(b.substr(0, n)); c != 0) return c < 0;
  if (a.size() == b.size()) return false;
  return a.size() < b.size() ? ':' < static_cast<unsigned char>(b[n])
                             : static_cast<unsigned char>(a[n]) < ':';
}

// Groups the stores by the folder they resolved to, each group in the order of its first store.
std::vector<SharedFolder> ByFolder(const std::vector<StoreDefinition>& stores, ListOrder order) {
  std::vector<SharedFolder> folders;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    // An empty store path is the working directory, as it is for Open.
    const std::string root = stores[i].path.empty() ? std::string(".") : stores[i].path;
    auto [at, added] = index.try_emplace(stores[i].path, folders.size());
    if (added) folders.push_back(SharedFolder{root, {}, {}, {}});
    SharedFolder& f = folders[at->second];
    f.stores.push_back(i);
    const std::string_view name = stores[i].name;
    (name.find(':') == std::string_view::npos ? f.plain : f.coloned).push_back(name);
  }
  for (SharedFolder& f : folders) {
    std::sort(f.plain.begin(), f.plain.end(), [order](std::string_view a, std::string_view b) {
      return order == ListOrder::kByteWise ? IdBefore(a, b) : IdBefore(b, a);
    });
    f.plain.erase(std::unique(f.plain.begin(), f.plain.end()), f.plain.end());
    std::sort(f.coloned.begin(), f.coloned.end());
    f.coloned.erase(std::unique(f.coloned.begin(), f.coloned.end()), f.coloned.end());
  }
  return folders;
}

// Turns the paths a walk finds into the identifiers of the entries of the stores that share the
// folder walked, on the walking threads, and offers them to the keeper: ranked against a query
// when there is one.
class Offer : public PathSink {
 public:
  Offer(Keeper& keeper, const SharedFolder& folder, const System& sys, const fuzzy::Matcher* ranked)
      : keeper_(keeper), folder_(folder), sys_(sys), ranked_(ranked) {}

  std::unique_ptr<Lane> NewLane() override { return std::make_unique<OfferLane>(*this); }

  void LeftOut(std::size_t ways) override { left_out_ += ways; }
  std::size_t left_out() const { return left_out_; }
  /// Whether directories were not walked because all they could hold would come after the cut.
  bool skipped() const { return skipped_.load(); }

  /// The first identifier that could not be made, if any. Asked once the walk has ended.
  const std::optional<Error>& failure() const { return failure_; }

 private:
  class OfferLane : public Lane {
   public:
    explicit OfferLane(Offer& offer) : offer_(offer), lane_(offer.keeper_) {}
    void Take(std::string_view path) override {
      rel_.clear();
      if (auto made = AppendRelative(rel_, offer_.folder_.root, path, offer_.sys_); !made) {
        // Kept by the first thread to fail; read once every thread of the walk has ended.
        if (!offer_.failed_.exchange(true)) offer_.failure_ = made.error();
        return;
      }
      // Entries are ranked by what follows the first ":" of their identifiers: their path alone,
      // where the store's name holds no ":".
      fuzzy::Score score = 0;
      if (offer_.ranked_ != nullptr) {
        auto scored = Ranked(rel_);
        if (!scored) {
          OfferColoned();
          return;
        }
        score = *scored;
      }
      const auto& plain = offer_.folder_.plain;
      for (std::size_t k = 0; k < plain.size(); ++k) {
        if (!lane_.Offer(Id(plain[k], rel_), score)) {
          // The identifiers of the names after it come later still.
          lane_.LeaveOut(plain.size() - k - 1);
          break;
        }
      }
      OfferColoned();
    }
    void Finish() override { lane_.Flush(); }
    bool Skips(std::string_view path) override {
      if (offer_.ranked_ != nullptr) return false;  // a better score may come from anywhere
      // A lane that skips much offers little, and its copy of the bar would lag behind.
      if (++asked_ % kRefreshEvery == 0) lane_.Refresh();
      // Every identifier below the directory begins with its own, and its separator.
      rel_.clear();
      if (!AppendRelative(rel_, offer_.folder_.root, path, offer_.sys_, false)) return false;
      rel_ += offer_.sys_.separator;
      // The first of the plain names comes first of them, whatever the entry.
      const auto& plain = offer_.folder_.plain;
      if (!plain.empty() && !lane_.Beyond(Id(plain.front(), rel_))) return false;
      for (std::string_view name : offer_.folder_.coloned) {
        if (!lane_.Beyond(Id(name, rel_))) return false;
      }
      offer_.skipped_.store(true, std::memory_order_relaxed);
      return true;
    }

   private:
    // The score of the path rel, its folder's part scanned once for all the entries in it that
    // come one after another (as a walk gives them).
    std::optional<fuzzy::Score> Ranked(std::string_view rel) {
      const std::size_t cut = rel.rfind(offer_.sys_.separator) + 1;  // 0 where there is none
      if (cut == 0) return offer_.ranked_->Score(rel);
      const std::string_view folder = rel.substr(0, cut);
      if (!scanned_ || folder != scanned_folder_) {
        scanned_folder_.assign(folder);
        scanned_ = offer_.ranked_->Begin(folder);
      }
      return offer_.ranked_->ScoreFrom(*scanned_, rel.substr(cut));
    }
    // The identifier of rel in the store named name, in a buffer reused from call to call.
    std::string_view Id(std::string_view name, std::string_view rel) {
      id_.assign(name);
      id_ += ':';
      id_ += rel;
      return id_;
    }
    // Offers the entry at rel_ under each name with ":", ranked on its own.
    void OfferColoned() {
      for (std::string_view name : offer_.folder_.coloned) {
        const std::string_view id = Id(name, rel_);
        if (offer_.ranked_ == nullptr) {
          lane_.Offer(id);
        } else if (auto score = offer_.ranked_->Score(id.substr(id.find(':') + 1))) {
          lane_.Offer(id, *score);
        }
      }
    }

    Offer& offer_;
    Keeper::Lane lane_;
    std::string rel_;             // the path below the folder, its buffer reused
    std::string id_;              // the identifier being made, its buffer reused
    std::string scanned_folder_;  // the folder part Ranked scanned last
    std::optional<fuzzy::Matcher::Partial> scanned_;  // and its scan
    static constexpr std::size_t kRefreshEvery = 64;
    std::size_t asked_ = 0;  // times Skips was asked
  };

  Keeper& keeper_;
  const SharedFolder& folder_;
  const System& sys_;
  const fuzzy::Matcher* const ranked_;
  std::atomic<bool> failed_{false};
  std::optional<Error> failure_;
  std::size_t left_out_ = 0;
  std::atomic<bool> skipped_{false};
};

}  // namespace

Result<Listing> DiskStore::List(std::string_view domain, const ListBudget& budget,
                                const fuzzy::Matcher* ranked) {
  const ListOrder order = ranked != nullptr ? ListOrder::kBestFirst : ListOrder::kByteWise;
  Keeper keeper(order, budget);
  if (stores_.empty()) return keeper.Take();
  // Stores that resolved to one folder are walked once, their entries given under each name.
  const std::vector<SharedFolder> folders = ByFolder(stores_, order);
  // The patterns are written below the store's directory, the same for every store: they are
  // made and compiled once for the request, however many stores it names.
  // Every entry, for search "" and fuzzy: what "**/*.gpg" matches, the end of each name
  // compared, with no matcher to compile.
  std::optional<GlobSet> set;
  if (domain.empty()) {
    set = GlobSet::EndingWith(kEntrySuffix, sys_);
  } else {
    auto patterns = Patterns(domain, folders.front().root);
    if (!patterns) return Fail(patterns.error());
    if (patterns->empty()) return keeper.Take();
    auto compiled = GlobSet::Compile(*patterns, sys_);
    if (!compiled) return Fail(compiled.error());
    set = std::move(*compiled);
  }

  // Several folders are walked side by side, the threads shared out between them.
  const std::size_t n = folders.size();
  std::vector<std::unique_ptr<Offer>> offers;
  std::vector<Walked> walks;
  offers.reserve(n);
  walks.reserve(n);
  for (const SharedFolder& folder : folders) {
    offers.push_back(std::make_unique<Offer>(keeper, folder, sys_, ranked));
    walks.push_back(Walked{GlobWalkRoot(folder.root, sys_), offers.back().get(), {}});
  }
  WalkSideBySide(*set, walks, max_threads_, ends_with_);
  // What one walk after another would answer: the first folder's failure, in the order of the
  // stores.
  std::size_t ways_left_out = 0;
  bool skipped = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!walks[i].result) return Fail(walks[i].result.error());
    if (auto failure = offers[i]->failure()) return Fail(*failure);
    ways_left_out += offers[i]->left_out();
    skipped = skipped || offers[i]->skipped();
  }
  // Sorted, each identifier once: a walk gives each path once, but two stores of the same name
  // can hold the same entry.
  Listing listing = keeper.Take();
  listing.ways_left_out = ways_left_out;
  listing.total_is_lower_bound = skipped;
  return listing;
}

Result<Listing> DiskStore::MatchDomain(std::string_view domain, const ListBudget& budget) {
  return List(domain, budget, nullptr);
}

Result<Listing> DiskStore::Search(std::string_view text, bool fuzzy, const ListBudget& budget) {
  if (!fuzzy) return MatchDomain(text, budget);
  // Every entry of every store is a candidate. An empty query matches none.
  const fuzzy::Matcher matcher(text);
  if (matcher.empty()) return Listing{};
  return List("", budget, &matcher);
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

Result<std::unique_ptr<Store>> DiskStoreResolver::Resolve(
    const std::vector<StoreDefinition>& stores) {
  auto resolved = ResolveStores(stores, sys_);
  if (!resolved) return Fail(resolved.error());
  auto store = std::make_unique<DiskStore>(std::move(*resolved), sys_);
  store->set_ends_with(ends_with_);
  return store;
}

}  // namespace quenlow::pass
