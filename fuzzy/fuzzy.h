// Fuzzy matching: ranking candidate strings against a short query.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::fuzzy {

/// A match's score, held exactly however long the match. The adjacency bonuses of a match are
/// 5 * 3^t for its t-th adjacent match (5, 15, 45, ...), which pass 2^63 from about forty
/// adjacent characters on; every other term is small. So a score is a small number plus the
/// bonuses 5 * 3^t of t >= kExactBelow, kept as their exponents: two scores whose large bonuses
/// differ are ordered by the largest bonus only one of them has, which outweighs all the rest.
class Score {
 public:
  /// The exponents from which a bonus is kept apart: 5 * 3^t, all of them together and the small
  /// terms of any request, stay well within 64 bits below it.
  static constexpr std::uint32_t kExactBelow = 32;

  Score(std::int64_t small = 0) : small_(small) {}  // NOLINT: a small score is a number
  Score(const Score& other);
  Score& operator=(const Score& other);
  Score(Score&&) = default;
  Score& operator=(Score&&) = default;
  std::strong_ordering operator<=>(const Score& other) const {
    if (!large_ && !other.large_) return small_ <=> other.small_;  // nearly every comparison
    return CompareLarge(other);
  }
  bool operator==(const Score& other) const { return (*this <=> other) == 0; }
  /// The score as a number, where it has no bonus kept apart: scores that all have one are
  /// ordered as those numbers are.
  std::optional<std::int64_t> value() const;

 private:
  friend class Matcher;
  void AddLarge(std::uint32_t exponent);
  std::strong_ordering CompareLarge(const Score& other) const;
  std::int64_t small_ = 0;
  // The exponents t >= kExactBelow of the bonuses, ascending; none for nearly every score, which
  // then costs no more than a number and a pointer (a list of scores is held by the thousand).
  std::unique_ptr<std::vector<std::uint32_t>> large_;
};

/// One matching candidate.
struct Match {
  std::string_view text;                      // the candidate: a view into the input list
  std::int64_t index = 0;                     // its position in the input list
  std::vector<std::int64_t> matched_indexes;  // for each query character, the character matched
  Score score;  // higher is better; shows outside only in the order of Find's result
};

/// A query made ready to score candidates one at a time, from any number of threads at once.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern);
  /// Whether the query has no characters, and so matches nothing.
  bool empty() const { return query_.empty(); }
  /// The score of candidate under the rules of Find, or nothing when it does not hold the query.
  /// With matched_indexes, appends the character matched for each query character.
  std::optional<fuzzy::Score> Score(std::string_view candidate,
                                    std::vector<std::int64_t>* matched_indexes = nullptr) const;

 private:
  std::vector<char32_t> query_;  // decoded and lowered once
};

/// The candidates of data that hold every character of pattern in order, ignoring letter case,
/// best first; among equal scores the later candidate comes first. Characters are UTF-8
/// sequences, a byte that starts none counting as one character equal only to U+FFFD. The score
/// rewards a match at the first character (10), after one of "/", "-", "_", " ", "." (20), at a
/// change from lower to upper case (20) and right after the previous match (5, 15, 45, ...), and
/// takes 3 for each unmatched leading character (at most 9) and the candidate's length in bytes.
/// Scores are compared exactly, however long the match. Each Match views its candidate in data,
/// which must outlive the result. The host ranks through Matcher as it walks; this is used by
/// tests, benchmarks and the fuzz targets.
std::vector<Match> Find(std::string_view pattern, const std::vector<std::string>& data);

}  // namespace quenlow::fuzzy
