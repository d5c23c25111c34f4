// Keeping, while a list is still being found, only the part of it that a reply can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "fuzzy/fuzzy.h"
#include "pass/store.h"

namespace quenlow::pass {

/// The order of a list.
enum class ListOrder {
  kByteWise,   // identifiers ascending, byte by byte
  kBestFirst,  // scores descending; among equal scores, identifiers descending
};

/// Of all the entries offered to it, holds only those that can still be among the list's first
/// entries that fit the budget, each identifier once; at the end it gives exactly the listing
/// that sorting every entry, dropping repeats and cutting at the budget would give. Entries come
/// in through lanes, one for each thread that finds them.
class Keeper {
 public:
  Keeper(ListOrder order, ListBudget budget);

  /// One entry held.
  struct Entry {
    std::string id;
    fuzzy::Score score = 0;
    std::size_t cost = 0;  // what it takes of the budget
  };

  /// One thread's way into the keeper. It gathers entries and hands them over a batch at a
  /// time, and leaves out at once those that can no longer reach the listing. A lane is used by
  /// one thread at a time, and must be flushed before Take: handing over takes memory, which may
  /// fail, so it is a step of its own. A lane destroyed unflushed drops what it still gathers
  /// (as when the walk it serves has failed).
  ///
  /// Offer, Flush and Refresh throw std::bad_alloc when memory runs out; the keeper then holds
  /// what it held before the call, and the lane what it had gathered.
  class Lane {
   public:
    explicit Lane(Keeper& keeper) : keeper_(keeper) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    /// Offers the entry id with score (which only kBestFirst looks at). id is copied only when
    /// it may still reach the listing.
    /// Gives false when the entry was left out at once, as one that can no longer reach the
    /// listing.
    bool Offer(std::string_view id, fuzzy::Score score = 0);
    /// Counts n entries left out at once without offering them: entries that the caller knows
    /// come after one that Offer left out, and are none of them the same as it.
    void LeaveOut(std::size_t n) { left_out_ += n; }
    /// Hands the gathered entries to the keeper.
    void Flush();
    /// Flush, and the lane's copy of the bar brought up to date even when nothing was gathered.
    void Refresh();
    /// Whether no identifier that begins with prefix can reach the listing any more: in byte
    /// order, once the prefix itself lies at or after the bar. Told from the lane's copy of the
    /// bar, without a lock; that copy may lag behind, which only ever says false more often.
    bool Beyond(std::string_view prefix) const;

   private:
    friend class Keeper;
    Keeper& keeper_;
    std::vector<Entry> batch_;
    std::size_t left_out_ = 0;  // entries offered here and left out at once
    std::optional<Entry> bar_;  // a copy of the keeper's bar, as of the last flush
    std::uint64_t bar_version_ = 0;
  };

  /// The listing. Call once, after every lane has been flushed.
  Listing Take() EXCLUDES(mu_);

 private:
  // Whether the entry (id_a, score_a) comes before (id_b, score_b) in the list's order.
  bool Before(std::string_view id_a, const fuzzy::Score& score_a, std::string_view id_b,
              const fuzzy::Score& score_b) const;
  bool Before(const Entry& a, const Entry& b) const { return Before(a.id, a.score, b.id, b.score); }
  // Whether the entry (id, score) lies at or after bar, and so can never be listed. Such an entry
  // is counted in left_out, unless it repeats the bar itself, which is counted already.
  bool Refuses(const std::optional<Entry>& bar, std::string_view id, const fuzzy::Score& score,
               std::size_t& left_out) const;
  // Takes a lane's batch and left-out count, and brings the lane's copy of the bar up to date.
  void Merge(Lane& lane) EXCLUDES(mu_);
  // Sorts what is held, drops repeats and everything from the first entry that does not fit.
  void Compact() REQUIRES(mu_);
  // Sorts held_ from from on in the list's order, by numbers made of their identifiers (and their
  // scores, best first), where that is faster than sorting the entries themselves and the scores
  // allow it; gives whether it did. Throws std::bad_alloc only before it has moved anything.
  bool SortByKeys(std::size_t from) REQUIRES(mu_);

  const ListOrder order_;
  const ListBudget budget_;
  const std::size_t compact_at_;  // the held cost that starts a compaction

  Mutex mu_;
  std::vector<Entry> held_ GUARDED_BY(mu_);
  // The entries at the front of held_ that a compaction left in order.
  std::size_t sorted_ GUARDED_BY(mu_) = 0;
  // Where a compaction sets aside the entries it merges into those kept before, kept for the
  // next one.
  std::vector<Entry> spare_ GUARDED_BY(mu_);
  // Where a compaction sorts: an entry's place in held_, and its number: its identifier's eight
  // bytes past the beginning that all those sorted share (best first, after its score's place).
  struct SortKey {
    std::uint64_t key;
    std::size_t index;
  };
  std::vector<SortKey> order_keys_ GUARDED_BY(mu_);
  // Where the numbers are sorted to and fro, byte-wise, when there are at least kRadixFrom of
  // them.
  std::vector<SortKey> sort_room_ GUARDED_BY(mu_);
  static constexpr std::size_t kRadixFrom = 256;
  // Sorts keys by their numbers alone, stably, through room (as large as keys): a byte at a time.
  static void SortByNumber(std::vector<SortKey>& keys, std::vector<SortKey>& room);
  std::size_t held_cost_ GUARDED_BY(mu_) = 0;
  std::size_t total_ GUARDED_BY(mu_) = 0;  // entries offered, less the repeats found
  // The first entry that did not fit, once one has not: no entry at or after it in the list's
  // order can reach the listing.
  std::optional<Entry> bar_ GUARDED_BY(mu_);
  std::uint64_t bar_version_ GUARDED_BY(mu_) = 0;
};

}  // namespace quenlow::pass
