#include "platform/env.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testing.h"

namespace quenlow::platform {
namespace {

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
