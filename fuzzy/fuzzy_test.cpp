#include "fuzzy/fuzzy.h"

#include <gtest/gtest.h>

namespace quenlow::fuzzy {
namespace {

struct Ranked {
  std::string str;
  std::vector<std::int64_t> matched;
  Score score;
  bool operator==(const Ranked&) const = default;
};

void PrintTo(const Ranked& r, std::ostream* os) {
  *os << ::testing::PrintToString(r.str) << " at " << ::testing::PrintToString(r.matched)
      << " scores " << ::testing::PrintToString(r.score.value());
}

std::vector<Ranked> Rank(std::string_view q, const std::vector<std::string>& data) {
  std::vector<Ranked> out;
  for (const Match& m : Find(q, data)) {
    // A view of the very candidate, not a copy of it.
    EXPECT_EQ(m.text.data(), data[static_cast<std::size_t>(m.index)].data());
    out.push_back({std::string(m.text), m.matched_indexes, m.score});
  }
  return out;
}

TEST(Find, RanksTheExample) {
  EXPECT_EQ(Rank("fb", {"foobar", "FooBar", "foo/bar", "xfb", "fbx"}),
            (std::vector<Ranked>{{"FooBar", {0, 3}, 26},
                                 {"foo/bar", {0, 4}, 25},
                                 {"fbx", {0, 1}, 14},
                                 {"foobar", {0, 3}, 6},
                                 {"xfb", {1, 2}, 1}}));
}

TEST(Find, CaseComesFromTheSimpleMappings) {
  // U+00DF has no upper-case mapping, so it is lower case for nothing: no camel-case bonus for
  // the "C" after it.
  const std::string sharp_s =
      "\xC3\x9F"
      "C";
  EXPECT_EQ(Rank("c", {"1C", sharp_s}), (std::vector<Ranked>{{"1C", {1}, -4}, {sharp_s, {1}, -5}}));
}

TEST(Find, Scores) {
  struct Case {
    std::string query, candidate;
    std::vector<std::int64_t> matched;
    std::int64_t score;
  };
  const Case cases[] = {
      {"abcd", "abcd", {0, 1, 2, 3}, 75},
      {"ab", "aab", {0, 2}, 9},
      {"oo", "foo", {1, 2}, 1},
      {"z", "abcdz", {4}, -13},  // the leading penalty stops at -9
      {"z", "az", {1}, -4},
      {"z", "abz", {2}, -8},
      {"a",
       "\xC3\xA9"
       "a",
       {1},
       -5},  // positions in characters, length in bytes
      {"b", "a/b", {2}, 12},
      {"b", "a\\b", {2}, -8},  // the backslash is no separator
      {"b", "a.b", {2}, 12},
      {"b", "a b", {2}, 12},
      {"FB", "foobar", {0, 3}, 6},  // case ignored on both sides
      {"fb", "FOOBAR", {0, 3}, 6},
      {"\xC3\xA9", "x\xC3\x89", {1}, 20 - 3 + 1 - 3},  // lower to upper, beyond ASCII
      {"\xEF\xBF\xBD", "a\xFF", {1}, -3 + 1 - 2},      // an invalid byte equals only U+FFFD
  };
  for (const auto& c : cases) {
    auto got = Rank(c.query, {c.candidate});
    ASSERT_EQ(got.size(), 1u) << c.query << " / " << c.candidate;
    EXPECT_EQ(got[0], (Ranked{c.candidate, c.matched, c.score})) << c.query;
  }
}

TEST(Find, WhatDoesNotMatch) {
  EXPECT_TRUE(Find("", {"a", "b"}).empty());
  EXPECT_TRUE(Find("a", {}).empty());
  EXPECT_TRUE(Find("a", {""}).empty());
  EXPECT_TRUE(Find("bf", {"foobar"}).empty());
  EXPECT_TRUE(Find("oo", {"fo"}).empty());
  EXPECT_TRUE(Find("abc", {"ab"}).empty());
  EXPECT_TRUE(Find("a", {"\xFF"}).empty());
}

TEST(Find, EqualScoresComeLaterInputFirst) {
  EXPECT_EQ(Rank("B", {"aB", "AB", "1B"}),
            (std::vector<Ranked>{{"aB", {1}, 16}, {"1B", {1}, -4}, {"AB", {1}, -4}}));
  EXPECT_EQ(Rank("ab", {"a-b", "a_b"}),
            (std::vector<Ranked>{{"a_b", {0, 2}, 29}, {"a-b", {0, 2}, 29}}));
}

TEST(Find, ScoresAreExactHoweverLongTheMatch) {
  // From some forty adjacent matches on, the adjacency bonuses alone pass 2^63: the first
  // character's bonus, the leading penalty and the length still order the candidates.
  for (std::size_t n : {std::size_t{30}, std::size_t{45}, std::size_t{200}, std::size_t{5000}}) {
    std::string q;
    for (std::size_t i = 0; i < n; ++i) q += static_cast<char>('a' + i % 26);
    const std::vector<std::string> data{q + "xxxx", "bb" + q, q, "/" + q, q + "x"};
    std::vector<std::string> order;
    for (const Match& m : Find(q, data)) order.emplace_back(m.text);
    // Beyond the bonuses all share: "/" + q 20 after the separator, 3 for the leading
    // character and 1 for the length (16); q 10 for its first character; q + "x" the same less
    // 1 byte, q + "xxxx" less 4; "bb" + q 6 for the leading characters and 2 for the length.
    EXPECT_EQ(order, (std::vector<std::string>{"/" + q, q, q + "x", q + "xxxx", "bb" + q}))
        << n << " characters";
  }
  // Small scores are plain numbers, as ever.
  EXPECT_EQ(Find("abcd", {"abcd"})[0].score.value(), 75);
}

TEST(Score, TheLargestBonusOnlyOneHasDecides) {
  // Scores of whole-query matches of n characters, each candidate of its own length.
  auto of = [](std::size_t n, std::string_view extra) {
    const std::string q(n, 'z');
    return *Matcher(q).Score(q + std::string(extra));
  };
  EXPECT_GT(of(60, ""), of(59, ""));
  EXPECT_GT(of(60, ""), of(60, "y"));
  EXPECT_EQ(of(60, "y"), of(60, "y"));
  EXPECT_LT(of(33, std::string(100000, 'y')), of(34, std::string(100000, 'y')));
  EXPECT_EQ(of(60, "").value(), std::nullopt);
}

TEST(Matcher, GoingOnFromABeginningScoresAsTheWholeDoes) {
  // Folders and names where matches fall before, at and after the cut: separators, case changes,
  // adjacent runs across the cut and past the exact bonuses, characters that are not ASCII, a byte
  // that starts none, and a beginning that holds the whole query, or none of it.
  const std::string run(45, 'a');
  const std::vector<std::string> candidates = {
      "example.com/alice",
      "level001/level002/example/exmpl",
      "Work/ExampleCom/MyLogin",
      "ex/mp/l",
      "exmpl/",
      "/",
      "a/" + run + "/" + run,
      "\xc3\xa9xample/\xc3\x89XAMPLE\xff/x",
      "\xce\xa3\xcf\x83/e x-m_p.l",
      "nothing/here",
  };
  const std::vector<std::string> queries = {"exmpl",   "e",         "EXM", "lice",
                                            run + "a", "\xc3\xa9x", "/",   "zz"};
  for (const std::string& q : queries) {
    const Matcher matcher(q);
    for (const std::string& c : candidates) {
      const auto whole = matcher.Score(c);
      // Every cut after an ASCII byte, and none.
      for (std::size_t cut = 0; cut <= c.size(); ++cut) {
        if (cut > 0 && static_cast<unsigned char>(c[cut - 1]) >= 0x80) continue;
        const Matcher::Partial beginning = matcher.Begin(std::string_view(c).substr(0, cut));
        EXPECT_EQ(matcher.ScoreFrom(beginning, std::string_view(c).substr(cut)), whole)
            << "query " << q << ", candidate " << c << ", cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace quenlow::fuzzy
