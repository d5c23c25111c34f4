#include "pass/keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

namespace quenlow::pass {
namespace {

struct Offered {
  std::string id;
  std::int64_t score = 0;
};

std::size_t CostOf(const ListBudget& budget, const std::string& id) {
  return budget.cost != nullptr ? budget.cost(id) : id.size();
}

// The listing the straightforward way: every entry sorted, repeats dropped, cut at the first
// entry that does not fit.
Listing Reference(std::vector<Offered> all, ListOrder order, const ListBudget& budget) {
  std::sort(all.begin(), all.end(), [&](const Offered& a, const Offered& b) {
    if (order == ListOrder::kByteWise) return a.id < b.id;
    return a.score != b.score ? a.score > b.score : a.id > b.id;
  });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Offered& a, const Offered& b) { return a.id == b.id; }),
            all.end());
  Listing want{{}, all.size()};
  std::size_t used = 0;
  for (const Offered& o : all) {
    const std::size_t cost = CostOf(budget, o.id);
    if (cost > budget.bytes - used) break;
    used += cost;
    want.entries.push_back(o.id);
  }
  return want;
}

// The listing a keeper gives when threads offer the entries, each thread a share of them.
Listing Kept(const std::vector<Offered>& all, ListOrder order, const ListBudget& budget,
             int threads) {
  Keeper keeper(order, budget);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      Keeper::Lane lane(keeper);
      for (std::size_t i = static_cast<std::size_t>(t); i < all.size();
           i += static_cast<std::size_t>(threads)) {
        lane.Offer(all[i].id, all[i].score);
      }
      lane.Flush();
    });
  }
  for (auto& w : workers) w.join();
  return keeper.Take();
}

// Quotes and a comma around each identifier, as in a reply, and one byte more for each "\".
std::size_t QuotedCost(std::string_view id) {
  return id.size() + 3 + static_cast<std::size_t>(std::count(id.begin(), id.end(), '\\'));
}

TEST(Keeper, GivesWhatSortingEverythingAndCuttingGives) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    // Few distinct identifiers, so that repeats are common; lengths that vary a lot, so that a
    // long entry that does not fit can be followed by short ones in the order.
    const std::size_t n = 1 + rng() % 5000;
    std::vector<Offered> all;
    for (std::size_t i = 0; i < n; ++i) {
      std::string id = "s:" + std::to_string(rng() % (n / 2 + 1));
      if (rng() % 7 == 0) id += std::string(rng() % 300, 'x');
      if (rng() % 11 == 0) id += "\\";
      // One score per identifier, as the ranking gives.
      all.push_back({id, static_cast<std::int64_t>(std::hash<std::string>{}(id) % 9) - 4});
    }
    const ListBudget budgets[] = {
        {},
        {0, nullptr},
        {1 + rng() % 2000, nullptr},
        {1 + rng() % 60000, &QuotedCost},
        {1000000, &QuotedCost},
    };
    for (const ListBudget& budget : budgets) {
      for (ListOrder order : {ListOrder::kByteWise, ListOrder::kBestFirst}) {
        const Listing want = Reference(all, order, budget);
        for (int threads : {1, 3}) {
          const Listing got = Kept(all, order, budget, threads);
          ASSERT_EQ(got.entries, want.entries)
              << "round " << round << ", budget " << budget.bytes << ", threads " << threads;
          // Among the entries left out, a repeat may be counted twice; never one that is listed.
          EXPECT_GE(got.total, want.total);
          EXPECT_LE(got.total, n);
          if (got.entries.size() == want.total) {
            EXPECT_EQ(got.total, want.total);
          }
        }
      }
    }
  }
}

TEST(Keeper, IdentifiersThatBeginAlike) {
  // Stores whose identifiers begin with a long common part, then differ early (a wide folder),
  // late (deep folders, many alike for longer than a word), or not at all but in their length
  // (each a beginning of the next).
  std::mt19937 rng(11);
  const std::string common = "store:" + std::string(40, 'c') + "/";
  const std::vector<std::function<std::string(std::size_t)>> shapes = {
      [&](std::size_t) { return common + std::to_string(rng() % 100000) + ".example"; },
      [&](std::size_t i) {
        return common + "group" + std::to_string(i % 5) + "/" + std::string(rng() % 30, 'd') + "/" +
               std::to_string(rng() % 1000);
      },
      [&](std::size_t i) { return common + std::string(1 + i % 300, 'a'); },
      [&](std::size_t i) { return common + std::string(1 + rng() % 20, i % 2 ? 'a' : '\0'); },
  };
  // Best first, the scores of a ranking: all alike, a few alike by the hundred, spread wide, and
  // spread wider than a number can hold beside an identifier's bytes. One score per identifier.
  const auto hash = [](const std::string& id) { return std::hash<std::string>{}(id); };
  const std::vector<std::pair<ListOrder, std::function<std::int64_t(const std::string&)>>> ranks = {
      {ListOrder::kByteWise, [](const std::string&) { return 0; }},
      {ListOrder::kBestFirst, [](const std::string&) { return 7; }},
      {ListOrder::kBestFirst,
       [&](const std::string& id) { return static_cast<std::int64_t>(hash(id) % 3) - 1; }},
      {ListOrder::kBestFirst,
       [&](const std::string& id) { return static_cast<std::int64_t>(hash(id) % 1000003); }},
      {ListOrder::kBestFirst,
       [&](const std::string& id) {
         return static_cast<std::int64_t>(hash(id) % 5) * (std::int64_t{1} << 40) - 3;
       }},
  };
  for (const auto& shape : shapes) {
    for (std::size_t n : {std::size_t{3}, std::size_t{300}, std::size_t{20000}}) {
      std::vector<std::string> ids;
      for (std::size_t i = 0; i < n; ++i) ids.push_back(shape(i));
      for (const auto& [order, rank] : ranks) {
        std::vector<Offered> all;
        for (const std::string& id : ids) all.push_back({id, rank(id)});
        for (const ListBudget& budget : {ListBudget{}, ListBudget{1 + n * 20, &QuotedCost}}) {
          const Listing want = Reference(all, order, budget);
          for (int threads : {1, 3}) {
            EXPECT_EQ(Kept(all, order, budget, threads).entries, want.entries)
                << n << " entries, budget " << budget.bytes << ", threads " << threads
                << ", best first " << (order == ListOrder::kBestFirst) << ", score of the first "
                << all.front().score;
          }
        }
      }
    }
  }
}

TEST(Keeper, EntriesOfferedWorstFirst) {
  // A million entries offered in descending order: each one displaces the worst held, and the
  // listing is still the smallest that fit.
  const ListBudget budget{1000, nullptr};
  Keeper keeper(ListOrder::kByteWise, budget);
  {
    Keeper::Lane lane(keeper);
    for (int i = 999999; i >= 0; --i) {
      char id[16];
      std::snprintf(id, sizeof id, "s:%07d", i);
      lane.Offer(id);
    }
    lane.Flush();
  }
  const Listing got = keeper.Take();
  ASSERT_EQ(got.entries.size(), 111u);  // 9 bytes each
  EXPECT_EQ(got.entries.front(), "s:0000000");
  EXPECT_EQ(got.entries.back(), "s:0000110");
  EXPECT_EQ(got.total, 1000000u);
}

}  // namespace
}  // namespace quenlow::pass
