#include "platform/env.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testing.h"

namespace quenlow::platform {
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

TEST(HomeDir, BySystem) {
  testing::ScopedEnv home("HOME", "/home/from-env");
  testing::ScopedEnv user("USER", "u");
  // Linux reads the user database, whatever HOME says.
  auto linux_home = HomeDir(System::Linux());
  ASSERT_TRUE(linux_home.has_value()) << linux_home.error().message;
  EXPECT_NE(*linux_home, "/home/from-env");
  EXPECT_EQ(*linux_home, *HomeFromUserDatabase());
  // macOS and the BSDs take HOME, provided USER is set too.
  for (const System* s : {&System::MacOS(), &System::FreeBSD(), &System::OpenBSD()}) {
    auto h = HomeDir(*s);
    ASSERT_TRUE(h.has_value()) << s->name;
    EXPECT_EQ(*h, "/home/from-env") << s->name;
  }
  {
    testing::ScopedEnv no_user("USER", "");
    EXPECT_FALSE(HomeDir(System::MacOS()).has_value());
  }
  {
    testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(HomeDir(System::FreeBSD()).has_value());
  }
  // Windows asks for the profile directory, which does not come from HOME.
  auto win = HomeDir(System::Windows());
  EXPECT_TRUE(!win.has_value() || *win != "/home/from-env");
}

}  // namespace
}  // namespace quenlow::platform
