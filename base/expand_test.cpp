#include "base/expand.h"

#include <gtest/gtest.h>

#include <map>

namespace quenlow {
namespace {

TEST(Expand, BothFormsOnce) {
  std::map<std::string, std::string> vars{
      {"HOME", "/home/u"}, {"A_1", "x"}, {"REF", "$HOME"}, {"my var", "sp"}};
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
  for (const auto& c : cases) EXPECT_EQ(Expand(c.in, lookup), c.want) << c.in;
}

}  // namespace
}  // namespace quenlow
