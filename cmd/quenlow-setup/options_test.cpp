/*
 * Checks the command line from both sides: arguments that must end in the right Options, mistakes
 * that must give an exact message, and a usage text that must mention what the parser and the
 * browser list know. Everything runs in memory, through ParseOptions and Usage.
 */
#include "cmd/quenlow-setup/options.h"

#include <gtest/gtest.h>

#include "cmd/quenlow-setup/browsers.h"

namespace quenlow::setup {
namespace {

TEST(Options, CommandsAndOptions) {
  // The doubled comma leaves an empty piece, which must not become a browser name.
  auto o = ParseOptions({"uninstall", "--system", "--browsers=chrome,,firefox", "--print"});
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_EQ(o->command, Command::kUninstall);
  EXPECT_TRUE(o->system_wide && o->print);
  EXPECT_EQ(o->browsers, (std::vector<std::string>{"chrome", "firefox"}));

  // No command word stands here, so install is expected. The repeated id option has to add up,
  // blanks around ids have to go, and the second "=" has to stay in the host's value.
  o = ParseOptions({"--chromium-id=a", "--chromium-id= b  c ", "--firefox-id=x@y", "--host=h=1",
                    "--browsers=all", "--dir=/d", "--store=~/s"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->command, Command::kInstall);
  EXPECT_EQ(o->chromium_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o->firefox_ids, std::vector<std::string>{"x@y"});
  EXPECT_EQ(o->host, "h=1");
  EXPECT_TRUE(o->all_browsers);
  EXPECT_EQ(o->dir, "/d");
  EXPECT_EQ(o->store, "~/s");
  // Help wins over a command word given before it.
  EXPECT_EQ(ParseOptions({"doctor", "--help"})->command, Command::kHelp);
}

TEST(Options, TheUsageNamesEveryOptionAndEveryBrowser) {
  const std::string usage = Usage();
  for (const char* option :
       {"--host=PATH", "--browsers=LIST", "--system", "--dir=FOLDER", "--family=NAME", "--print",
        "--chromium-id=ID", "--firefox-id=ID", "--store=PATH"}) {
    // The two spaces before and the one after tie the match to the start of an option's line, with
    // its value's name complete.
    EXPECT_NE(usage.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  for (const System* sys : {&System::Linux(), &System::MacOS(), &System::Windows()}) {
    // Usage builds its list with other folders than these; only the names are compared.
    for (const Browser& b : KnownBrowsers(Places{"/h", "/h/.config"}, *sys)) {
      EXPECT_NE(usage.find(" " + b.name), std::string::npos) << b.name;
    }
  }
  // An option that takes no value is refused with one.
  EXPECT_FALSE(ParseOptions({"--system=yes"}));
}

// Whole messages are compared, so a change of wording in ParseOptions needs the same change here.
// The opera row shows that an unknown family is reported as such even though its folder is given;
// the last two show --family without a folder, and with --browsers beside it.
TEST(Options, MistakesAreNamed) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"instal"}, "unknown command 'instal' (install, uninstall, doctor or repair)"},
      {{"--sytem"}, "unknown option '--sytem' (see --help)"},
      {{"--host"}, "option --host needs a value: --host=..."},
      {{"--chromium-id="}, "option --chromium-id needs a value: --chromium-id=..."},
      {{"install", "doctor"}, "unknown option 'doctor' (see --help)"},
      {{"--family=opera", "--dir=/d"}, "--family=opera: a family is chromium or firefox"},
      {{"--family=chromium"},
       "--family names the family of a browser setup doesn't know: give its folder with "
       "--dir=FOLDER, and no --browsers"},
      {{"--family=firefox", "--dir=/d", "--browsers=firefox"},
       "--family names the family of a browser setup doesn't know: give its folder with "
       "--dir=FOLDER, and no --browsers"},
  };
  for (const auto& c : cases) {
    auto o = ParseOptions(c.args);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().message, c.error);
  }
}

}  // namespace
}  // namespace quenlow::setup
