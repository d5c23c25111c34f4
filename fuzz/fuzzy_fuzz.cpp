// Any query against any candidates: Find never crashes, returns matches in descending score order
// (later input first among equals), each with strictly increasing positions, one per query
// character; and a candidate scored from a scanned beginning (cut after its last "/", or after
// its first ASCII byte) scores as it does whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "fuzzy/fuzzy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is the query, every further line a candidate.
  size_t nl = in.find('\n');
  std::string_view query = in.substr(0, nl);
  std::vector<std::string> candidates;
  for (size_t start = nl == std::string_view::npos ? in.size() : nl + 1; start < in.size();) {
    size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    candidates.emplace_back(in.substr(start, end - start));
    start = end + 1;
  }
  size_t chars = 0;
  for (std::string_view q = query; !q.empty(); ++chars) {
    q.remove_prefix(quenlow::DecodeRune(q).size);
  }
  auto matches = quenlow::fuzzy::Find(query, candidates);
  for (size_t i = 0; i < matches.size(); ++i) {
    const auto& m = matches[i];
    if (m.index < 0 || static_cast<size_t>(m.index) >= candidates.size()) std::abort();
    if (m.text != candidates[static_cast<size_t>(m.index)]) std::abort();
    if (m.matched_indexes.size() != chars) std::abort();
    for (size_t k = 1; k < m.matched_indexes.size(); ++k) {
      if (m.matched_indexes[k] <= m.matched_indexes[k - 1]) std::abort();
    }
    if (m.matched_indexes.back() >= static_cast<int64_t>(m.text.size())) std::abort();
    if (i > 0) {
      const auto& p = matches[i - 1];
      if (p.score < m.score || (p.score == m.score && p.index < m.index)) std::abort();
    }
  }
  const quenlow::fuzzy::Matcher matcher(query);
  for (std::string_view c : candidates) {
    const auto whole = matcher.Score(c);
    size_t ascii = 0;
    while (ascii < c.size() && static_cast<unsigned char>(c[ascii]) >= 0x80) ++ascii;
    for (size_t cut : {c.rfind('/') + 1, ascii < c.size() ? ascii + 1 : 0}) {
      if (matcher.ScoreFrom(matcher.Begin(c.substr(0, cut)), c.substr(cut)) != whole) std::abort();
    }
  }
  return 0;
}
