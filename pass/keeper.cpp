#include "pass/keeper.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quenlow::pass {
namespace {

// Entries a lane gathers before it takes the keeper's lock.
constexpr std::size_t kBatch = 256;

std::size_t CostOf(const ListBudget& budget, std::string_view id) {
  return budget.cost != nullptr ? budget.cost(id) : id.size();
}

}  // namespace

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
  for (Entry& e : lane.batch_) {
    if (Refuses(bar_, e.id, e.score, total_)) continue;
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
  // the two are merged.
  // The merge goes into a second vector that lives as long as the keeper, so that no large
  // buffer is taken and given back at every compaction.
  const auto before = [this](const Entry& a, const Entry& b) { return Before(a, b); };
  const auto kept = held_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  // Reserved first, so that a failure to allocate leaves what is held as it was; as large as
  // held_'s room, so that the two, swapped below, never grow again once the walk has filled
  // them (room reserved and never filled takes no memory until it is used).
  if (sorted_ > 0) {
    merged_.clear();
    merged_.reserve(held_.capacity());
  }
  std::sort(kept, held_.end(), before);
  if (sorted_ > 0) {
    std::merge(std::make_move_iterator(held_.begin()), std::make_move_iterator(kept),
               std::make_move_iterator(kept), std::make_move_iterator(held_.end()),
               std::back_inserter(merged_), before);
    held_.swap(merged_);
  }
  // An identifier has one score, so repeats lie side by side.
  const auto end = std::unique(held_.begin(), held_.end(),
                               [](const Entry& a, const Entry& b) { return a.id == b.id; });
  total_ -= static_cast<std::size_t>(held_.end() - end);
  held_.erase(end, held_.end());
  std::size_t cost = 0;
  std::size_t fit = 0;
  while (fit < held_.size() && held_[fit].cost <= budget_.bytes - cost) cost += held_[fit++].cost;
  if (fit < held_.size()) {
    bar_ = std::move(held_[fit]);
    ++bar_version_;
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(fit), held_.end());
  }
  held_cost_ = cost;
  sorted_ = held_.size();
}

Listing Keeper::Take() {
  MutexLock lock(mu_);
  Compact();
  // The room to merge in goes before the listing takes its own, and what was held after.
  merged_ = std::vector<Entry>();
  Listing listing{std::vector<std::string>(), total_};
  listing.entries.reserve(held_.size());
  for (Entry& e : held_) listing.entries.push_back(std::move(e.id));
  held_ = std::vector<Entry>();
  sorted_ = 0;
  return listing;
}

}  // namespace quenlow::pass
