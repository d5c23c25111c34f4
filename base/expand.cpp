#include "base/expand.h"

#include <algorithm>

namespace quenlow {
namespace {

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> Expand(std::string_view s,
                                  const std::function<std::string(const std::string&)>& lookup,
                                  std::size_t max_size) {
  std::string out;
  out.reserve(std::min(s.size(), max_size));
  // Where the next "}" is, found once for every stretch of text: each "${" looks for its
  // closing brace, and looking from each anew would cost the square of the text.
  std::size_t next_close = 0;
  std::size_t i = 0;
  auto put = [&](std::string_view text) {
    if (text.size() > max_size - out.size()) return false;
    out.append(text);
    return true;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c != '$' || i + 1 >= s.size()) {
      if (!put(std::string_view(&s[i], 1))) return std::nullopt;
      ++i;
      continue;
    }
    if (s[i + 1] == '{') {
      if (next_close != std::string_view::npos && next_close < i + 2) {
        next_close = s.find('}', i + 2);
      }
      if (next_close == std::string_view::npos || next_close == i + 2) {
        if (!put("$")) return std::nullopt;  // "${" without a name and closing brace is none
        ++i;
        continue;
      }
      if (!put(lookup(std::string(s.substr(i + 2, next_close - i - 2))))) return std::nullopt;
      i = next_close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < s.size() && IsNameChar(s[end])) ++end;
    if (end == i + 1) {
      if (!put("$")) return std::nullopt;
      ++i;
      continue;
    }
    if (!put(lookup(std::string(s.substr(i + 1, end - i - 1))))) return std::nullopt;
    i = end;
  }
  return out;
}

}  // namespace quenlow
