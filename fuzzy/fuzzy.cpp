#include "fuzzy/fuzzy.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"

namespace quenlow::fuzzy {
namespace {

constexpr std::int64_t kFirstCharMatchBonus = 10;
constexpr std::int64_t kMatchFollowingSeparatorBonus = 20;
constexpr std::int64_t kCamelCaseMatchBonus = 20;
constexpr std::int64_t kAdjacentMatchBonus = 5;
constexpr std::int64_t kUnmatchedLeadingCharPenalty = -3;
constexpr std::int64_t kMaxUnmatchedLeadingCharPenalty = -9;

// 5 * 3^t, for t below Score::kExactBelow.
constexpr std::array<std::int64_t, Score::kExactBelow> kAdjacencyBonus = [] {
  std::array<std::int64_t, Score::kExactBelow> b{};
  std::int64_t v = kAdjacentMatchBonus;
  for (auto& x : b) {
    x = v;
    v *= 3;
  }
  return b;
}();

// The score of one position: small, or the one large adjacency bonus 5 * 3^large on top of it.
struct PositionScore {
  std::int64_t small = 0;
  std::int64_t large = -1;  // none
  bool operator>(const PositionScore& o) const {
    if (large != o.large) return large > o.large;
    return small > o.small;
  }
};

// One character of a candidate, with what the scan asks of it.
struct Char {
  char32_t lower = 0;
  bool upper = false;      // lowering changes it
  bool lowercase = false;  // upper-casing changes it
  bool separator = false;
  bool present = false;  // false past the end
};

Char Classify(char32_t r) {
  Char c;
  c.present = true;
  if (r < 0x80) {
    c.upper = r >= 'A' && r <= 'Z';
    c.lowercase = r >= 'a' && r <= 'z';
    c.lower = c.upper ? r + 32 : r;
    c.separator = r == '/' || r == '-' || r == '_' || r == ' ' || r == '.';
    return c;
  }
  c.lower = ToLower(r);
  c.upper = c.lower != r;
  c.lowercase = ToUpper(r) != r;
  return c;
}

// The ASCII characters, classified once.
const std::array<Char, 128>& AsciiTable() {
  static const std::array<Char, 128> table = [] {
    std::array<Char, 128> t;
    for (char32_t c = 0; c < 128; ++c) t[c] = Classify(c);
    return t;
  }();
  return table;
}

// Decodes one character at the front of s, advancing s; an invalid byte is U+FFFD.
Char Next(std::string_view& s, const std::array<Char, 128>& ascii) {
  if (s.empty()) return Char{};
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    s.remove_prefix(1);
    return ascii[b];
  }
  Decoded d = DecodeRune(s);
  s.remove_prefix(d.size);
  return Classify(d.rune);
}

// Whether an ASCII candidate can hold the query's characters in order: the scan below finds a
// match exactly when they are there, so a candidate without them needs no scan. Gives true for a
// candidate with other characters, which the scan decides about.
bool MayMatch(std::string_view c, const std::vector<char32_t>& q) {
  std::size_t k = 0;
  for (char ch : c) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) return true;
    char32_t lower = (b >= 'A' && b <= 'Z') ? b + 32 : b;
    if (lower == q[k] && ++k == q.size()) return true;
  }
  return false;
}

}  // namespace

Matcher::Matcher(std::string_view pattern) {
  const auto& ascii = AsciiTable();
  for (std::string_view p = pattern; !p.empty();) query_.push_back(Next(p, ascii).lower);
}

std::optional<Score> Matcher::Score(std::string_view candidate,
                                    std::vector<std::int64_t>* matched_indexes) const {
  const std::vector<char32_t>& q = query_;
  const std::size_t m = q.size();
  if (m == 0 || !MayMatch(candidate, q)) return std::nullopt;
  const auto& ascii = AsciiTable();
  std::string_view rest = candidate;
  fuzzy::Score score;
  std::size_t k = 0;             // the query character looked for
  std::uint32_t adjacent = 0;    // adjacent matches so far: the next bonus is 5 * 3^adjacent
  PositionScore best_score{-1};  // the best score for query character k so far
  std::int64_t best = -1;        // where it was found; -1 for none
  std::int64_t last = -1;        // the last committed position
  Char prev, cur = Next(rest, ascii), ahead = Next(rest, ascii);
  for (std::int64_t j = 0; cur.present; ++j) {
    if (k < m && cur.lower == q[k]) {
      PositionScore s{j == 0 ? kFirstCharMatchBonus : 0};
      if (j > 0 && prev.lowercase && cur.upper) s.small += kCamelCaseMatchBonus;
      if (j > 0 && prev.separator) s.small += kMatchFollowingSeparatorBonus;
      if (k > 0 && last == j - 1) {
        if (adjacent < fuzzy::Score::kExactBelow) {
          s.small += kAdjacencyBonus[adjacent];
        } else {
          s.large = adjacent;
        }
        ++adjacent;
      }
      if (s > best_score) {
        best_score = s;
        best = j;
      }
    }
    // Commit the query character once the next one follows, or the candidate ends.
    const bool end = !ahead.present;
    const bool next_follows = k + 1 < m && ahead.present && ahead.lower == q[k + 1];
    if (best >= 0 && (next_follows || end)) {
      if (k == 0 && best > 0) {
        best_score.small +=
            std::max(kUnmatchedLeadingCharPenalty * best, kMaxUnmatchedLeadingCharPenalty);
      }
      score.small_ += best_score.small;
      if (best_score.large >= 0) score.AddLarge(static_cast<std::uint32_t>(best_score.large));
      if (matched_indexes != nullptr) matched_indexes->push_back(best);
      last = best;
      ++k;
      best_score = PositionScore{-1};
      best = -1;
    }
    prev = cur;
    cur = ahead;
    ahead = Next(rest, ascii);
  }
  if (k != m) return std::nullopt;
  score.small_ += static_cast<std::int64_t>(m) - static_cast<std::int64_t>(candidate.size());
  return score;
}

Score::Score(const Score& other)
    : small_(other.small_),
      large_(other.large_ ? std::make_unique<std::vector<std::uint32_t>>(*other.large_) : nullptr) {
}

Score& Score::operator=(const Score& other) {
  if (this != &other) *this = Score(other);
  return *this;
}

void Score::AddLarge(std::uint32_t exponent) {
  if (!large_) large_ = std::make_unique<std::vector<std::uint32_t>>();
  large_->push_back(exponent);
}

std::strong_ordering Score::CompareLarge(const Score& other) const {
  // The largest bonus that only one of the two has decides: it is more than all smaller bonuses
  // together (3^t > 3^(t-1) + ... + 1), by more than the small terms can make up.
  static const std::vector<std::uint32_t> kNone;
  const std::vector<std::uint32_t>& mine = large_ ? *large_ : kNone;
  const std::vector<std::uint32_t>& theirs = other.large_ ? *other.large_ : kNone;
  auto a = mine.rbegin(), b = theirs.rbegin();
  for (; a != mine.rend() && b != theirs.rend(); ++a, ++b) {
    if (*a != *b) return *a <=> *b;
  }
  if (a != mine.rend()) return std::strong_ordering::greater;
  if (b != theirs.rend()) return std::strong_ordering::less;
  return small_ <=> other.small_;
}

std::optional<std::int64_t> Score::value() const {
  if (!large_ || large_->empty()) return small_;
  return std::nullopt;
}

std::vector<Match> Find(std::string_view pattern, const std::vector<std::string>& data) {
  std::vector<Match> result;
  const Matcher matcher(pattern);
  // Scratch for one candidate, reused: the scan allocates nothing per candidate or character.
  std::vector<std::int64_t> matched;
  matched.reserve(pattern.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    matched.clear();
    auto score = matcher.Score(data[i], &matched);
    if (!score) continue;
    Match& match = result.emplace_back();
    match.text = data[i];
    match.index = static_cast<std::int64_t>(i);
    match.matched_indexes = matched;
    match.score = std::move(*score);
  }
  // Inserting each match in turn after every one of a higher score and before every one of the
  // same or a lower score gives descending scores, later input first among equals: exactly this
  // order, reached in O(n log n) where inserting into a list one by one takes O(n^2).
  std::sort(result.begin(), result.end(), [](const Match& a, const Match& b) {
    return a.score != b.score ? a.score > b.score : a.index > b.index;
  });
  return result;
}

}  // namespace quenlow::fuzzy
