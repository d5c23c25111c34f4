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

}  // namespace

Matcher::Char Matcher::Classify(char32_t r) {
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
const std::array<Matcher::Char, 128>& Matcher::AsciiTable() {
  static const std::array<Char, 128> table = [] {
    std::array<Char, 128> t;
    for (char32_t c = 0; c < 128; ++c) t[c] = Classify(c);
    return t;
  }();
  return table;
}

// Decodes one character at the front of s, advancing s; an invalid byte is U+FFFD.
Matcher::Char Matcher::Next(std::string_view& s, const std::array<Char, 128>& ascii) {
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

Matcher::Matcher(std::string_view pattern) {
  const auto& ascii = AsciiTable();
  for (std::string_view p = pattern; !p.empty();) query_.push_back(Next(p, ascii).lower);
}

Matcher::Partial Matcher::Begin(std::string_view beginning) const {
  Partial p;
  Feed(p, beginning);
  return p;
}

std::optional<Score> Matcher::ScoreFrom(const Partial& beginning, std::string_view rest) const {
  return Finish(beginning, rest, nullptr);
}

std::optional<Score> Matcher::Score(std::string_view candidate,
                                    std::vector<std::int64_t>* matched_indexes) const {
  return Finish(Partial{}, candidate, matched_indexes);
}

std::optional<Score> Matcher::Finish(Partial p, std::string_view rest,
                                     std::vector<std::int64_t>* matched_indexes) const {
  if (query_.empty() || !MayGoOn(p, rest)) return std::nullopt;
  p.bytes += rest.size();
  Scan(p, rest, true, matched_indexes);
  return Result(p);
}

bool Matcher::MayGoOn(const Partial& p, std::string_view rest) const {
  // Whether an ASCII candidate can hold the query's characters in order: the scan finds a match
  // exactly when they are there, so a candidate without them needs no scan. True for a candidate
  // with other characters, which the scan decides about.
  std::size_t held = p.held;
  bool unsure = p.unsure;
  Hold(held, unsure, rest);
  return unsure || held == query_.size();
}

void Matcher::Hold(std::size_t& held, bool& unsure, std::string_view text) const {
  for (char ch : text) {
    if (unsure || held == query_.size()) return;
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) {
      unsure = true;
      return;
    }
    char32_t lower = (b >= 'A' && b <= 'Z') ? b + 32 : b;
    if (lower == query_[held]) ++held;
  }
}

void Matcher::Feed(Partial& p, std::string_view text) const {
  p.bytes += text.size();
  Hold(p.held, p.unsure, text);
  Scan(p, text, false, nullptr);
}

std::optional<Score> Matcher::Result(Partial& p) const {
  if (p.k != query_.size()) return std::nullopt;
  p.score.small_ += static_cast<std::int64_t>(query_.size()) - static_cast<std::int64_t>(p.bytes);
  return std::move(p.score);
}

void Matcher::Scan(Partial& p, std::string_view text, bool end,
                   std::vector<std::int64_t>* matched_indexes) const {
  const auto& ascii = AsciiTable();
  const std::vector<char32_t>& q = query_;
  const std::size_t m = q.size();
  // The state, held here while the text is scanned, where the compiler can keep it in registers.
  std::size_t k = p.k;
  std::uint32_t adjacent = p.adjacent;
  PositionScore best_score = p.best_score;
  std::int64_t best = p.best, last = p.last, j = p.j;
  std::int64_t small = 0;  // added to the score at the end
  Char prev = p.prev, cur = p.cur;
  // Scans cur, ahead coming next.
  const auto step = [&](const Char& ahead) {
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
    const bool next_follows = k + 1 < m && ahead.present && ahead.lower == q[k + 1];
    if (best >= 0 && (next_follows || !ahead.present)) {
      if (k == 0 && best > 0) {
        best_score.small +=
            std::max(kUnmatchedLeadingCharPenalty * best, kMaxUnmatchedLeadingCharPenalty);
      }
      small += best_score.small;
      if (best_score.large >= 0) p.score.AddLarge(static_cast<std::uint32_t>(best_score.large));
      if (matched_indexes != nullptr) matched_indexes->push_back(best);
      last = best;
      ++k;
      best_score = PositionScore{-1};
      best = -1;
    }
    prev = cur;
    ++j;
  };
  for (std::string_view rest = text; !rest.empty();) {
    const Char next = Next(rest, ascii);
    if (cur.present) step(next);
    cur = next;
  }
  if (end && cur.present) {
    step(Char{});
    cur = Char{};
  }
  p.score.small_ += small;
  p.k = k;
  p.adjacent = adjacent;
  p.best_score = best_score;
  p.best = best;
  p.last = last;
  p.j = j;
  p.prev = prev;
  p.cur = cur;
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
