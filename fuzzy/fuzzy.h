// Fuzzy matching: ranking candidate strings against a short query.
#pragma once

#include <array>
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
 private:
  // One character of a candidate, with what the scan asks of it.
  struct Char {
    char32_t lower = 0;
    bool upper = false;      // lowering changes it
    bool lowercase = false;  // upper-casing changes it
    bool separator = false;
    bool present = false;  // false past the end
  };
  // The score of one position: small, or the one large adjacency bonus 5 * 3^large on top of it.
  struct PositionScore {
    std::int64_t small = 0;
    std::int64_t large = -1;  // none
    bool operator>(const PositionScore& o) const {
      if (large != o.large) return large > o.large;
      return small > o.small;
    }
  };

 public:
  explicit Matcher(std::string_view pattern);
  /// Whether the query has no characters, and so matches nothing.
  bool empty() const { return query_.empty(); }
  /// The score of candidate under the rules of Find, or nothing when it does not hold the query.
  /// With matched_indexes, appends the character matched for each query character.
  std::optional<fuzzy::Score> Score(std::string_view candidate,
                                    std::vector<std::int64_t>* matched_indexes = nullptr) const;

  /// A candidate's beginning, scanned: what ScoreFrom goes on from for each candidate that
  /// begins so (a folder's path, for each entry in it), so that the beginning is scanned once.
  class Partial {
   private:
    friend class Matcher;
    fuzzy::Score score;
    std::size_t k = 0;             // the query character looked for
    std::uint32_t adjacent = 0;    // adjacent matches so far: the next bonus is 5 * 3^adjacent
    PositionScore best_score{-1};  // the best score for query character k so far
    std::int64_t best = -1;        // where it was found; -1 for none
    std::int64_t last = -1;        // the last committed position
    std::int64_t j = 0;            // the position of cur
    Char prev, cur;                // cur: the last character fed, not yet scanned
    std::size_t bytes = 0;         // the bytes fed
    std::size_t held = 0;          // the query characters found in order among ASCII bytes
    bool unsure = false;           // whether a byte that is not ASCII was fed
  };
  /// Scans beginning, which must end where a character does (with an ASCII byte, such as a
  /// separator).
  Partial Begin(std::string_view beginning) const;
  /// What Score gives for the candidate beginning + rest, beginning scanned by Begin.
  std::optional<fuzzy::Score> ScoreFrom(const Partial& beginning, std::string_view rest) const;

 private:
  // The score of the candidate that begins as p and ends with rest.
  std::optional<fuzzy::Score> Finish(Partial p, std::string_view rest,
                                     std::vector<std::int64_t>* matched_indexes) const;
  // Whether a candidate that begins as p and goes on with rest may hold the query.
  bool MayGoOn(const Partial& p, std::string_view rest) const;
  // Goes on through text with the query characters found in order among ASCII bytes (held), up
  // to the first byte that is not ASCII (unsure).
  void Hold(std::size_t& held, bool& unsure, std::string_view text) const;
  // Scans text after what p holds, as a beginning of candidates, and counts what MayGoOn goes
  // on from.
  void Feed(Partial& p, std::string_view text) const;
  // The score of the candidate p has scanned to its end.
  std::optional<fuzzy::Score> Result(Partial& p) const;
  // Scans text after what p holds, each character once the one after it is known: the last one
  // stays in p.cur, unless end says the candidate ends with text.
  void Scan(Partial& p, std::string_view text, bool end,
            std::vector<std::int64_t>* matched_indexes) const;
  static Char Classify(char32_t r);
  static const std::array<Char, 128>& AsciiTable();
  static Char Next(std::string_view& s, const std::array<Char, 128>& ascii);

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
