/*
 * Checks that settings text survives being written and read back, that mistakes are reported with
 * the right line, and that each system gets the right path. The defaults built into the program
 * are compared with a fixed id and, where the build provides packaged manifests, with the ids
 * those allow. No settings file is touched: the text is given in memory under the name "f", which
 * is why the expected failures begin with "f:".
 */
#include "cmd/quenlow-setup/ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

// Exactly 32 letters from a to p, so it passes ValidId. It must also equal the shipped Chromium
// id, or the first test fails.
const char kId[] = "hflpjijdbjmdnnclmpkohpaiphiffeda";

TEST(Ids, TheShippedDefaultsAreTheTestExtensions) {
  const ExtensionIds& d = DefaultIds();
  // DefaultIds hides a parse failure behind an empty result, so this is where a broken shipped
  // file shows. It must come before the dereferences below.
  ASSERT_TRUE(d.chromium && d.test_chromium && d.firefox && d.test_firefox);
  EXPECT_EQ(*d.chromium, *d.test_chromium);
  EXPECT_EQ(*d.firefox, *d.test_firefox);
  EXPECT_EQ(*d.chromium, std::vector<std::string>{kId});
}

#ifdef QUENLOW_PACKAGED_MANIFESTS
TEST(Ids, ThePackagesManifestsAllowWhatTheSettingsFileSays) {
  // One file means one thing: what the build put in the packages' manifests is what this
  // program's parser reads from the same file.
  for (Family family : {Family::kChromium, Family::kFirefox}) {
    const std::string path = std::string(QUENLOW_PACKAGED_MANIFESTS) + "/" +
                             std::string(FamilyName(family)) + "/com.quenlow.host.json";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto m = ParseManifest(text.str(), family, System::Linux());
    ASSERT_TRUE(m) << path << ": " << m.error().message;
    ASSERT_TRUE(DefaultIds().Of(family));
    // Lists compare in order, so the manifest must name the same ids in the same sequence.
    EXPECT_EQ(m->ids, *DefaultIds().Of(family)) << path;
  }
}
#endif

TEST(Ids, WrittenAndReadBack) {
  ExtensionIds ids;
  // The second id is made of the last letter allowed, the upper edge of the range.
  ids.chromium = std::vector<std::string>{kId, std::string(32, 'p')};
  auto back = ParseIds(FormatIds(ids), "f");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->chromium, ids.chromium);
  EXPECT_FALSE(back->firefox);  // a family the file does not set stays unset
  ids.firefox = std::vector<std::string>{"a@b", "{0b5c1e2a-1111-2222-3333-444455556666}"};
  back = ParseIds(FormatIds(ids), "f");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->firefox, ids.firefox);
  // Spacing, single quotes and comments as people write them.
  back =
      ParseIds("  # ids\n FIREFOX_EXTENSION_IDS = 'x@y  z@w' \r\n\nCHROMIUM_EXTENSION_IDS=\n", "f");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->firefox, (std::vector<std::string>{"x@y", "z@w"}));
  // An empty value is set but empty: an unset optional would not equal an empty list.
  EXPECT_EQ(back->chromium, std::vector<std::string>{});
  // A byte-order mark first, a comment after a value.
  back = ParseIds(
      "\xEF\xBB\xBF"
      "CHROMIUM_EXTENSION_IDS=\"" +
          std::string(kId) + "\"  # mine\nFIREFOX_EXTENSION_IDS=a@b # also mine\n",
      "f");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->chromium, std::vector<std::string>{kId});
  EXPECT_EQ(back->firefox, std::vector<std::string>{"a@b"});
  // The folders of browsers setup does not know, beside the ids.
  ids.chromium_folders = {"/opt/a browser/hosts", "/home/u/.config/thorium-nightly/hosts"};
  ids.firefox_folders = {"/home/u/.floorp/native-messaging-hosts"};
  back = ParseIds(FormatIds(ids), "f");
  ASSERT_TRUE(back) << back.error().message;
  // One folder has a space in its name, which shows that folders are split at ':' only, and two in
  // one list show that the separator is read back.
  EXPECT_EQ(back->chromium_folders, ids.chromium_folders);
  EXPECT_EQ(back->firefox_folders, ids.firefox_folders);
  EXPECT_EQ(back->chromium, ids.chromium);
}

TEST(Ids, AMistakeIsNamedWithItsLine) {
  // The shortened id has 31 letters, one too few. In the case with a backslash before a quote, the
  // quotation ends at that quote, so the complaint is about what follows it and not about the id.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\nCHROMIUM_IDS=\"x\"", "f:2: unknown setting CHROMIUM_IDS"},
      {"CHROMIUM_EXTENSION_IDS=\"ABC\"", "f:1: \"ABC\" is not a Chromium extension id"},
      {"FIREFOX_EXTENSION_IDS=\"a\\\"b\"", "f:1: \"b\"\" follows the quotation"},
      {"FIREFOX_EXTENSION_IDS=a\\b", "f:1: \"a\\b\" is not a Firefox add-on id"},
      {"CHROMIUM_EXTENSION_IDS=\"hflpjijdbjmdnnclmpkohpaiphiffed\"",
       "f:1: \"hflpjijdbjmdnnclmpkohpaiphiffed\" is not a Chromium extension id"},
      {"FIREFOX_EXTENSION_IDS=\"a@b\"\n\nFIREFOX_EXTENSION_IDS=\"c@d\"",
       "f:3: FIREFOX_EXTENSION_IDS is set again (first on line 1)"},
      {"FIREFOX_EXTENSION_IDS=\"a@b",
       "f:1: the quotation after FIREFOX_EXTENSION_IDS= does not end"},
      {"just words", "f:1: expected NAME=\"ID ...\""},
      {"CHROMIUM_MANIFEST_FOLDERS=\"/a:relative/b\"",
       "f:1: the folder \"relative/b\" is not a full path"},
      {"FIREFOX_MANIFEST_FOLDERS=\"/a\"\nFIREFOX_MANIFEST_FOLDERS=\"/b\"",
       "f:2: FIREFOX_MANIFEST_FOLDERS is set again (first on line 1)"},
  };
  for (const auto& c : cases) {
    auto r = ParseIds(c.text, "f");
    ASSERT_FALSE(r) << c.text;
    // Only the start is compared, so the hints after it, such as the list of known settings, can
    // change without breaking the test.
    EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
  }
}

// The paths are only computed, so every system can be checked on whichever one runs the tests.
TEST(Ids, TheSettingsFileOfEachSystem) {
  const Places p{"/home/u", "/home/u/.config"};
  EXPECT_EQ(IdsFile(false, p, System::Linux()), "/home/u/.config/quenlow/extension-ids.conf");
  EXPECT_EQ(IdsFile(true, p, System::Linux()), "/etc/quenlow/extension-ids.conf");
  EXPECT_EQ(IdsFile(true, p, System::FreeBSD()), "/usr/local/etc/quenlow/extension-ids.conf");
  // On macOS the configuration folder given in p is not used; the path is built from the home
  // folder alone.
  EXPECT_EQ(IdsFile(false, p, System::MacOS()),
            "/home/u/Library/Application Support/quenlow/extension-ids.conf");
}

}  // namespace
}  // namespace quenlow::setup
