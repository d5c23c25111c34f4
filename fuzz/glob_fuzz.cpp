// Any search text against any path: building and matching the domain-search patterns never
// crashes, stays linear in time, and agrees with a plain backtracking reading of the patterns.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "base/path.h"
#include "pass/walk.h"

namespace {

using quenlow::System;

// The reference reading of a cleaned pattern: "**/" any number of whole levels, any other "*" a
// run without "/", every other byte itself. Memoised, so it stays polynomial.
bool RefMatch(std::string_view p, std::string_view s, std::size_t i, std::size_t j,
              std::map<std::pair<std::size_t, std::size_t>, bool>& memo) {
  auto key = std::make_pair(i, j);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  bool r;
  if (i == p.size()) {
    r = j == s.size();
  } else if (p.compare(i, 3, "**/") == 0) {
    r = RefMatch(p, s, i + 3, j, memo);  // no level
    for (std::size_t k = j; !r && k < s.size(); ++k) {
      if (s[k] == '/') r = RefMatch(p, s, i + 3, k + 1, memo);
    }
  } else if (p[i] == '*') {
    r = RefMatch(p, s, i + 1, j, memo);
    for (std::size_t k = j; !r && k < s.size() && s[k] != '/'; ++k) {
      r = RefMatch(p, s, i + 1, k + 1, memo);
    }
  } else {
    r = j < s.size() && s[j] == p[i] && RefMatch(p, s, i + 1, j + 1, memo);
  }
  memo[key] = r;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto cut = in.find('\0');
  if (cut == std::string_view::npos) return 0;
  std::string text(in.substr(0, cut));
  std::string path = "/s/" + std::string(in.substr(cut + 1));
  if (text.size() > 256 || path.size() > 512) return 0;
  for (const std::string& pattern : {"/s/**/" + text + "*/**/*.gpg", "/s/**/" + text + "*.gpg"}) {
    for (const System* sys : {&System::Linux(), &System::MacOS(), &System::Windows()}) {
      auto m = quenlow::pass::MatchGlob(pattern, path, *sys);
      if (!m.has_value()) std::abort();
      // Exact matching, where no element is substituted, must agree with the reference.
      if (sys == &System::Linux() && text.find('$') == std::string::npos &&
          text.find('~') == std::string::npos) {
        std::string cleaned = quenlow::Clean(pattern, *sys);
        std::map<std::pair<std::size_t, std::size_t>, bool> memo;
        if (*m != RefMatch(cleaned, path, 0, 0, memo)) std::abort();
      }
    }
  }
  return 0;
}
