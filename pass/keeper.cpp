#include "pass/keeper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

namespace quenlow::pass {
namespace {

// Entries a lane gathers before it takes the keeper's lock.
constexpr std::size_t kBatch = 256;

std::size_t CostOf(const ListBudget& budget, std::string_view id) {
  return budget.cost != nullptr ? budget.cost(id) : id.size();
}

// The eight bytes of id from at on as a number that orders as they do, zeros past id's end.
std::uint64_t KeyAt(std::string_view id, std::size_t at) {
  unsigned char bytes[8] = {};
  if (at < id.size()) std::memcpy(bytes, id.data() + at, std::min<std::size_t>(8, id.size() - at));
  std::uint64_t key = 0;
  for (unsigned char b : bytes) key = key << 8 | b;
  return key;
}

// How many bytes a and b begin with alike, up to most (no more than either holds); eight at a
// time.
std::size_t SharedLength(std::string_view a, std::string_view b, std::size_t most) {
  most = std::min({most, a.size(), b.size()});
  std::size_t at = 0;
  for (; at + 8 <= most; at += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) break;
  }
  while (at < most && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

void Keeper::SortByNumber(std::vector<SortKey>& keys, std::vector<SortKey>& room) {
  // Least significant byte first, each pass stable, and a byte that all the numbers share taken
  // in no pass; the counts of every byte come from one reading of them all.
  std::array<std::array<std::size_t, 256>, 8> counts{};
  std::uint64_t differ = 0;
  const std::uint64_t first = keys.front().key;
  for (const SortKey& k : keys) {
    differ |= k.key ^ first;
    for (int b = 0; b < 8; ++b) ++counts[b][(k.key >> (8 * b)) & 0xff];
  }
  SortKey* from = keys.data();
  SortKey* to = room.data();
  for (int b = 0; b < 8; ++b) {
    if (((differ >> (8 * b)) & 0xff) == 0) continue;
    std::array<std::size_t, 256> place;
    std::size_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      place[v] = sum;
      sum += counts[b][v];
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      to[place[(from[i].key >> (8 * b)) & 0xff]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + keys.size(), keys.data());
}

Keeper::Keeper(ListOrder order, ListBudget budget)
    : order_(order),
      budget_(budget),
      // Compacting once half as much again as the budget is held keeps memory within one and a
      // half budgets' worth of entries, with half a budget's worth let in between compactions.
      compact_at_(budget.bytes > std::numeric_limits<std::size_t>::max() / 3 * 2
                      ? std::numeric_limits<std::size_t>::max()
                      : budget.bytes + budget.bytes / 2) {}

bool Keeper::Before(std::string_view id_a, const fuzzy::Score& score_a, std::string_view id_b,
                    const fuzzy::Score& score_b) const {
  if (order_ == ListOrder::kByteWise) return id_a < id_b;
  if (score_a != score_b) return score_a > score_b;
  return id_a > id_b;
}

bool Keeper::Refuses(const std::optional<Entry>& bar, std::string_view id,
                     const fuzzy::Score& score, std::size_t& left_out) const {
  if (!bar || Before(id, score, bar->id, bar->score)) return false;
  if (id != bar->id) ++left_out;
  return true;
}

bool Keeper::Lane::Offer(std::string_view id, fuzzy::Score score) {
  if (keeper_.Refuses(bar_, id, score, left_out_)) return false;
  batch_.push_back(Entry{std::string(id), std::move(score), CostOf(keeper_.budget_, id)});
  if (batch_.size() >= kBatch) Flush();
  return true;
}

bool Keeper::Lane::Beyond(std::string_view prefix) const {
  // Every identifier that begins with prefix sorts at or after it, and so at or after the bar.
  return keeper_.order_ == ListOrder::kByteWise && bar_ && !(prefix < bar_->id);
}

void Keeper::Lane::Refresh() { keeper_.Merge(*this); }

void Keeper::Lane::Flush() {
  if (batch_.empty() && left_out_ == 0) return;
  keeper_.Merge(*this);
}

void Keeper::Merge(Lane& lane) {
  MutexLock lock(mu_);
  // The one allocation of the merge comes first: once it is made, nothing below fails but the
  // compaction's, which leaves what is held as it was, and the copy of the bar, which comes last.
  // It grows the room geometrically, as push_back would.
  if (const std::size_t need = held_.size() + lane.batch_.size(); need > held_.capacity())
    held_.reserve(std::max(need, 2 * held_.capacity()));
  total_ += lane.left_out_;
  lane.left_out_ = 0;
  // The lane left out what its copy of the bar refuses: where that is the bar still, each of
  // the batch comes before it.
  const bool checked = lane.bar_ && lane.bar_version_ == bar_version_;
  for (Entry& e : lane.batch_) {
    if (!checked && Refuses(bar_, e.id, e.score, total_)) continue;
    ++total_;
    held_cost_ += e.cost;
    held_.push_back(std::move(e));
  }
  lane.batch_.clear();
  if (held_cost_ > compact_at_) Compact();
  if (bar_ && lane.bar_version_ != bar_version_) {
    lane.bar_ = bar_;
    lane.bar_version_ = bar_version_;
  }
}

void Keeper::Compact() {
  // What an earlier compaction kept is in order already: only what came since is sorted, and
  // the two are merged, from their ends backwards, the newer ones set aside in spare_ first.
  const auto before = [this](const Entry& a, const Entry& b) { return Before(a, b); };
  const auto kept = held_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  // Reserved first, so that a failure to allocate leaves what is held as it was; as large as
  // held_'s room, which no compaction grows, so that it is taken once: room reserved and never
  // filled takes no memory until it is used, and only what came since the last compaction is
  // ever set aside.
  if (sorted_ > 0) {
    spare_.clear();
    spare_.reserve(held_.capacity());
  }
  if (!SortByKeys(sorted_)) std::sort(kept, held_.end(), before);
  if (sorted_ > 0) {
    spare_.assign(std::make_move_iterator(kept), std::make_move_iterator(held_.end()));
    std::size_t older = sorted_;
    std::size_t newer = spare_.size();
    std::size_t place = held_.size();
    // Of two alike, the older comes first, as std::merge would give.
    while (newer > 0) {
      if (older > 0 && before(spare_[newer - 1], held_[older - 1])) {
        held_[--place] = std::move(held_[--older]);
      } else {
        held_[--place] = std::move(spare_[--newer]);
      }
    }
    spare_.clear();
  }
  // Repeats (an identifier has one score, so they lie side by side) are dropped and the entries
  // that fit the budget kept, in order; the first that does not is the bar.
  std::size_t cost = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Entry& e = held_[i];
    if (end > 0 && held_[end - 1].id == e.id) {
      --total_;
      continue;
    }
    if (e.cost > budget_.bytes - cost) {
      bar_ = std::move(e);
      ++bar_version_;
      break;
    }
    cost += e.cost;
    if (end != i) held_[end] = std::move(e);
    ++end;
  }
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(end), held_.end());
  held_cost_ = cost;
  sorted_ = held_.size();
}

bool Keeper::SortByKeys(std::size_t from) {
  // Identifiers often begin alike (the store's name, a folder): past the beginning that all
  // share, their next eight bytes, held beside them as a number, order most pairs without a
  // look at the identifiers themselves, and the sort moves only those numbers. Best first, the
  // number begins with the score's place among the scores (as few bits as their spread needs),
  // and the identifier's bytes, turned about, fill the rest.
  const auto first = held_.begin() + static_cast<std::ptrdiff_t>(from);
  const std::size_t n = static_cast<std::size_t>(held_.end() - first);
  if (n < 2) return true;
  const auto id = [&](std::size_t i) -> std::string_view {
    return first[static_cast<std::ptrdiff_t>(i)].id;
  };
  const bool best_first = order_ == ListOrder::kBestFirst;
  std::int64_t best = 0;
  int score_bits = 0;
  if (best_first) {
    // Only scores that are plain numbers, spread over at most kScoreBits bits.
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto value = first[static_cast<std::ptrdiff_t>(i)].score.value();
      if (!value) return false;
      best = i == 0 ? *value : std::max(best, *value);
      worst = i == 0 ? *value : std::min(worst, *value);
    }
    constexpr int kScoreBits = 32;
    const std::uint64_t spread =
        static_cast<std::uint64_t>(best) - static_cast<std::uint64_t>(worst);
    if (spread >= std::uint64_t{1} << kScoreBits) return false;
    score_bits = std::bit_width(spread);
  }
  // The number of entry i, with its identifier's bytes from at on.
  const auto number = [&](std::size_t i, std::size_t at) {
    const std::uint64_t bytes = KeyAt(id(i), at);
    if (!best_first) return bytes;
    const auto value = *first[static_cast<std::ptrdiff_t>(i)].score.value();
    const std::uint64_t place =
        static_cast<std::uint64_t>(best) - static_cast<std::uint64_t>(value);
    if (score_bits == 0) return ~bytes;
    return place << (64 - score_bits) | ~bytes >> score_bits;
  };
  // The beginning that the identifiers i, i + step, ... share, at most what shared says.
  const auto shared_by = [&](std::size_t step, std::size_t shared) {
    for (std::size_t i = step; i < n && shared > 0; i += step) {
      shared = SharedLength(id(0), id(i), shared);
    }
    return shared;
  };
  // But where they share a long beginning (long paths deep in a tree), finding it costs more than
  // the numbers save, and where many are alike in those eight bytes too, the numbers only add to
  // the comparisons of the identifiers: the entries themselves are sorted then (false). A sample
  // spread over all tells which, before all are looked at; the beginning shared, looked for no
  // further than kLongShared + 1 bytes, may then be shorter than all share, which only makes the
  // numbers tell fewer apart.
  constexpr std::size_t kSample = 64;
  constexpr std::size_t kLongShared = 128;
  std::size_t shared = std::min(id(0).size(), kLongShared + 1);
  if (n >= 4 * kSample) {
    const std::size_t step = n / kSample;
    shared = shared_by(step, shared);
    if (shared > kLongShared) return false;
    std::array<std::uint64_t, kSample> sample;
    for (std::size_t i = 0; i < kSample; ++i) sample[i] = number(i * step, shared);
    std::sort(sample.begin(), sample.end());
    std::size_t alike = 0;
    for (std::size_t i = 1; i < kSample; ++i) alike += sample[i] == sample[i - 1] ? 1 : 0;
    if (alike > kSample / 8) return false;
  }
  shared = shared_by(1, shared);
  // Many numbers are sorted a byte at a time, through a second list of them; but not best first,
  // where that list would add to the highest peak of all (a fuzzy search of a store of a million
  // entries reached through links: 16.2 MiB with it, 15.5 without), and the numbers are sorted
  // in place.
  const bool by_bytes = n >= kRadixFrom && !best_first;
  // The allocations, before anything moves.
  order_keys_.clear();
  order_keys_.reserve(n);
  if (by_bytes) {
    sort_room_.clear();
    sort_room_.resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    order_keys_.push_back(SortKey{number(i, shared), i});
  }
  // By the numbers alone first, then each run of equal numbers by what follows them.
  if (by_bytes) {
    SortByNumber(order_keys_, sort_room_);
  } else {
    std::sort(order_keys_.begin(), order_keys_.end(),
              [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
  }
  for (auto run = order_keys_.begin(); run != order_keys_.end();) {
    auto end = run + 1;
    while (end != order_keys_.end() && end->key == run->key) ++end;
    if (end - run > 1) {
      // Equal numbers hold equal scores.
      std::sort(run, end, [&](const SortKey& a, const SortKey& b) {
        const std::string_view x = id(a.index).substr(shared), y = id(b.index).substr(shared);
        return best_first ? y < x : x < y;
      });
    }
    run = end;
  }
  // The entries moved to their places, one cycle of the order at a time; a place done points
  // to itself.
  for (std::size_t k = 0; k < n; ++k) {
    if (order_keys_[k].index == k) continue;
    Entry moving = std::move(first[static_cast<std::ptrdiff_t>(k)]);
    std::size_t at = k;
    for (;;) {
      const std::size_t from_place = order_keys_[at].index;
      order_keys_[at].index = at;
      if (from_place == k) {
        first[static_cast<std::ptrdiff_t>(at)] = std::move(moving);
        break;
      }
      first[static_cast<std::ptrdiff_t>(at)] =
          std::move(first[static_cast<std::ptrdiff_t>(from_place)]);
      at = from_place;
    }
  }
  return true;
}

Listing Keeper::Take() {
  MutexLock lock(mu_);
  Compact();
  // The room to merge in goes before the listing takes its own, and what was held after.
  spare_ = std::vector<Entry>();
  order_keys_ = std::vector<SortKey>();
  sort_room_ = std::vector<SortKey>();
  Listing listing{std::vector<std::string>(), total_};
  listing.entries.reserve(held_.size());
  for (Entry& e : held_) listing.entries.push_back(std::move(e.id));
  held_ = std::vector<Entry>();
  sorted_ = 0;
  return listing;
}

}  // namespace quenlow::pass
