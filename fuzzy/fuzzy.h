// Fuzzy matching: ranking candidate strings against a short query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::fuzzy {

/// One matching candidate.
struct Match {
  std::string_view text;                      // the candidate: a view into the input list
  std::int64_t index = 0;                     // its position in the input list
  std::vector<std::int64_t> matched_indexes;  // for each query character, the character matched
  std::int64_t score = 0;  // higher is better; shows outside only in the order of Find's result
};

/// A query made ready to score candidates one at a time, from any number of threads at once.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern);
  /// Whether the query has no characters, and so matches nothing.
  bool empty() const { return query_.empty(); }
  /// The score of candidate under the rules of Find, or nothing when it does not hold the query.
  /// With matched_indexes, appends the character matched for each query character.
  std::optional<std::int64_t> Score(std::string_view candidate,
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
/// All score arithmetic saturates at the limits of 64 bits. Each Match views its candidate in
/// data, which must outlive the result.
std::vector<Match> Find(std::string_view pattern, const std::vector<std::string>& data);

}  // namespace quenlow::fuzzy
