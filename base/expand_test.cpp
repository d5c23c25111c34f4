/*
 * Checks Expand against a small map of variables, then against size limits and a long run of
 * unclosed braces.
 */
#include "base/expand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace quenlow {
namespace {

TEST(Expand, BothFormsOnce) {
  std::map<std::string, std::string> vars{
      {"HOME", "/home/u"}, {"A_1", "x"}, {"REF", "$HOME"}, {"my var", "sp"}};
  // A name that isn't in the map gives empty text, so "$A_1x", read as the single name A_1x,
  // vanishes, while "${A_1}x" becomes "xx".
  auto lookup = [&](const std::string& n) {
    auto it = vars.find(n);
    return it == vars.end() ? std::string() : it->second;
  };
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"$HOME/.password-store", "/home/u/.password-store"},
      {"${HOME}/p", "/home/u/p"},
      {"a$A_1-b", "ax-b"},
      {"$A_1x", ""},
      {"${A_1}x", "xx"},
      {"$UNSET/p", "/p"},
      {"$REF", "$HOME"},
      {"${my var}", "sp"},
      {"cost: 5$", "cost: 5$"},
      {"$-x", "$-x"},
      {"${}x", "${}x"},
      {"${HOME", "${HOME"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.in, lookup, SIZE_MAX), c.want) << c.in;
}

TEST(Expand, StopsAtItsBound) {
  auto lookup = [](const std::string&) { return std::string("/home/u"); };
  // Two replacements of 7 bytes fill 14 exactly; with 13, only 6 are left for the second, and the
  // call gives nothing rather than a shortened text.
  EXPECT_EQ(Expand("$HOME$HOME", lookup, 14), "/home/u/home/u");
  EXPECT_EQ(Expand("$HOME$HOME", lookup, 13), std::nullopt);
  EXPECT_EQ(Expand("abc", lookup, 2), std::nullopt);
  // Many "${" and no closing brace: each is kept as it is, in time linear in the text.
  std::string opens;
  for (int i = 0; i < 100000; ++i) opens += "${";
  EXPECT_EQ(Expand(opens, lookup, SIZE_MAX), opens);
}

}  // namespace
}  // namespace quenlow
