#include "base/expand.h"

namespace quenlow {
namespace {

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string Expand(std::string_view s,
                   const std::function<std::string(const std::string&)>& lookup) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != '$' || i + 1 >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (s[i + 1] == '{') {
      auto close = s.find('}', i + 2);
      if (close == std::string_view::npos || close == i + 2) {
        out.push_back(c);  // "${" without a name and closing brace is no reference
        ++i;
        continue;
      }
      out += lookup(std::string(s.substr(i + 2, close - i - 2)));
      i = close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < s.size() && IsNameChar(s[end])) ++end;
    if (end == i + 1) {
      out.push_back(c);
      ++i;
      continue;
    }
    out += lookup(std::string(s.substr(i + 1, end - i - 1)));
    i = end;
  }
  return out;
}

}  // namespace quenlow
