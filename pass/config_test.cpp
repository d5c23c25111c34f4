#include "pass/config.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/testing.h"

namespace quenlow::pass {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The stores that ResolveStores settled on, or its error message.
std::variant<std::vector<StoreDefinition>, std::string> Build(
    const std::vector<StoreDefinition>& stores, const System& sys = System::Current()) {
  auto s = ResolveStores(stores, sys);
  if (!s) return s.error().message;
  return *s;
}

using Stores = std::vector<StoreDefinition>;

class StoreConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv home{"HOME", dir / "home"};
  ScopedEnv store_dir{"PASSWORD_STORE_DIR", std::nullopt};
  void SetUp() override {
    dir.Dir("home/.password-store");
    dir.Dir("home/work/pass");
    dir.Dir("elsewhere/store");
    dir.Link(dir / "elsewhere/store", "home/linked");
  }
};

TEST_F(StoreConfigTest, TheDefaultStore) {
  auto db_home = platform::HomeFromUserDatabase();
  ASSERT_TRUE(db_home.has_value());
  // Unset and empty alike fall back to the home directory of the user database on Linux.
  EXPECT_EQ(*DefaultStorePath(System::Linux()), *db_home + "/.password-store");
  {
    ScopedEnv empty("PASSWORD_STORE_DIR", "");
    EXPECT_EQ(*DefaultStorePath(System::Linux()), *db_home + "/.password-store");
  }
  // macOS and the BSDs take HOME, and need USER.
  {
    ScopedEnv user("USER", "u");
    EXPECT_EQ(*DefaultStorePath(System::MacOS()), dir / "home/.password-store");
    ScopedEnv no_user("USER", std::nullopt);
    EXPECT_EQ(DefaultStorePath(System::OpenBSD()).error().message,
              "user: Current requires $USER set in environment");
  }
  // PASSWORD_STORE_DIR is taken unchanged, then goes through the same steps as any store path:
  // without custom stores, or with a null or empty list, there is the one store "default".
  ScopedEnv set("PASSWORD_STORE_DIR", "~/linked/");
  EXPECT_EQ(*DefaultStorePath(), "~/linked/");
  EXPECT_EQ(std::get<Stores>(Build({})), (Stores{{"default", dir / "elsewhere/store"}}));
}

TEST_F(StoreConfigTest, PathsAreExpandedAndResolved) {
  ScopedEnv base("QT_BASE", dir.path());
  ScopedEnv ref("QT_REF", "$QT_BASE");
  const Stores in = {
      {"work", "~/work/pass"},
      {"braces", "${QT_BASE}/home/./work//pass"},
      {"plain", "$QT_BASE/elsewhere/store"},
      {"linked", dir / "home/linked"},
      {"home", "~/"},
      {"work", "$QT_UNSET" + dir / "home"},
  };
  const Stores want = {
      {"work", dir / "home/work/pass"},
      {"braces", dir / "home/work/pass"},
      {"plain", dir / "elsewhere/store"},
      {"linked", dir / "elsewhere/store"},
      {"home", dir / "home"},
      {"work", dir / "home"},
  };
  auto got = Build(in);
  ASSERT_TRUE(std::holds_alternative<Stores>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<Stores>(got), want);

  // Values are expanded once: a reference inside a value stays as written.
  EXPECT_EQ(std::get<std::string>(Build({{"r", "$QT_REF/home"}})),
            "lstat $QT_BASE: No such file or directory");
}

TEST_F(StoreConfigTest, HomePrefixWithoutHome) {
  ScopedEnv no_home("HOME", std::nullopt);
  // "~/" loses its home part and the rest is taken from the top of the file system.
  EXPECT_EQ(std::get<Stores>(Build({{"s", "~/" + dir.path().substr(1) + "/home"}})),
            (Stores{{"s", dir / "home"}}));
}

TEST_F(StoreConfigTest, OnlyTildeSlashMeansHome) {
  EXPECT_EQ(std::get<std::string>(Build({{"s", "~"}})), "lstat ~: No such file or directory");
  EXPECT_EQ(std::get<std::string>(Build({{"s", "~root/x"}})),
            "lstat ~root: No such file or directory");
  EXPECT_EQ(ExpandStorePath("~\\a", System::Windows()).value_or("<too long>"), "~\\a");
  ScopedEnv win_home("HOME", "C:\\Users\\u");
  EXPECT_EQ(ExpandStorePath("~/a/b", System::Windows()).value_or("<too long>"),
            "C:\\Users\\u\\a\\b");
  EXPECT_EQ(ExpandStorePath("~/a/b", System::Linux()).value_or("<too long>"), "C:\\Users\\u/a/b");
}

TEST_F(StoreConfigTest, EmptyPathsAreRefused) {
  // Empty as given or once expanded, a path would be the working directory, wherever the browser
  // started the host.
  EXPECT_EQ(std::get<std::string>(Build({{"a", "~/work/pass"}, {"work", ""}})),
            "the store \"work\" has an empty path");
  EXPECT_EQ(std::get<std::string>(Build({{"", "$QT_UNSET"}})), "the store \"\" has an empty path");
}

TEST_F(StoreConfigTest, AnExpandedPathHasABound) {
  // A short path that variables make long: refused, naming the store, before anything is built
  // of it.
  ScopedEnv big("QT_BIG", std::string(4000, 'x'));
  std::string path;
  for (int i = 0; i < 9; ++i) path += "/$QT_BIG";
  EXPECT_EQ(ExpandStorePath(path.substr(0, 8 * 8)).value_or("<too long>").size(), 8 * 4001u);
  EXPECT_EQ(std::get<std::string>(Build({{"a", "~/work/pass"}, {"big", path}})),
            "the store \"big\" has a path longer than 32768 bytes once expanded");
}

TEST_F(StoreConfigTest, NulBytesInAPathAreRefused) {
  const std::string path = dir / "home" + std::string("\0/x", 3);
  EXPECT_EQ(std::get<std::string>(Build({{"s", path}})), "lstat " + path + ": Invalid argument");
}

TEST_F(StoreConfigTest, TheFirstFailingStoreFailsTheRequest) {
  auto got = Build({{"a", "~/work/pass"}, {"b", "~/nope/deeper"}, {"c", "/also/missing"}});
  EXPECT_EQ(std::get<std::string>(got),
            "lstat " + dir / "home/nope" + ": No such file or directory");
}

}  // namespace
}  // namespace quenlow::pass
