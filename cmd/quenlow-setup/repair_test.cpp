/*
 * Runs Repair against a FakeWorld, which holds files, registry and printed lines in memory, and
 * checks the first line said, the exit status and what is there afterwards. One test goes through
 * the kinds of fault with Chromium on the default system; the other covers the registry key that
 * Windows needs.
 */
#include "cmd/quenlow-setup/repair.h"

#include <gtest/gtest.h>

#include "cmd/quenlow-setup/fake_world.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

TEST(Repair, WhatIsSetupsOwnToMendIsInstalledAgainTheRestLeftAlone) {
  const std::string host = "/usr/bin/quenlow";
  const std::vector<std::string>& test = *DefaultIds().Of(Family::kChromium);
  // This id must not be among the default ones, or the rows with a settings file would show no
  // difference.
  const std::string mine(32, 'c');
  const struct {
    const char* what;
    std::optional<std::string> manifest;  // chromium's, for the user
    bool settings;                        // a settings file keeps the id mine
    std::string said;                     // the first line, from its start
    std::vector<std::string> ids;         // what the manifest allows afterwards
  } cases[] = {
      {"a missing manifest", std::nullopt, false,
       "repairing chromium: no manifest at /home/u/.config/chromium/NativeMessagingHosts/", test},
      {"a broken manifest", "{\"name\":", false,
       "repairing chromium: /home/u/.config/chromium/NativeMessagingHosts/com.quenlow.host.json "
       "is a manifest chromium refuses",
       test},
      {"a moved host", ManifestText(Family::kChromium, "/opt/old/quenlow", test), false,
       "repairing chromium: /home/u/.config/chromium/NativeMessagingHosts/com.quenlow.host.json "
       "names /opt/old/quenlow, not /usr/bin/quenlow",
       test},
      {"other ids than the settings file's",
       ManifestText(Family::kChromium, host, test),
       true,
       "repairing chromium: /home/u/.config/chromium/NativeMessagingHosts/com.quenlow.host.json "
       "allows " +
           test[0] + ", not " + mine,
       {mine}},
      {"all is right",
       ManifestText(Family::kChromium, host, {mine}),
       true,
       "Nothing to repair: every manifest names /usr/bin/quenlow",
       {mine}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    // Each case gets a new world, so nothing one repair wrote can help the next.
    FakeWorld world;
    Context c = world.UserContext();
    // The host has to be there and be executable before Repair looks for it.
    world.AddFile(host, "", 0755);
    world.AddFile("/home/u/.config/chromium/Local State", "{}");  // chromium is installed
    const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
    const std::string file = ManifestFile(*FindBrowser(known, "chromium"), Options{});
    // Without a manifest in the row no file is added, which is the missing case itself.
    if (t.manifest) world.AddFile(file, *t.manifest);
    // The settings file is made with FormatIds, setup's own writer, so the test doesn't depend on
    // its layout.
    if (t.settings) {
      ExtensionIds keep;
      keep.chromium = std::vector<std::string>{mine};
      world.AddFile(IdsFile(false, c.places, *c.sys), FormatIds(keep));
    }
    Options o;
    o.command = Command::kRepair;
    o.host = host;
    // Status 0 is right for a repair made and for nothing to repair; the first line said tells the
    // two apart.
    EXPECT_EQ(Repair(o, c), 0) << testing::PrintToString(world.Said());
    ASSERT_FALSE(world.Said().empty());
    // Only as much as the row gives is compared, since what follows, such as the JSON error, isn't
    // under test.
    EXPECT_EQ(world.Said()[0].substr(0, t.said.size()), t.said);
    ASSERT_NE(world.FileAt(file), nullptr);
    // The whole text must be what a new install writes. In the last case this shows that a right
    // manifest still reads the same.
    EXPECT_EQ(world.FileAt(file)->text, ManifestText(Family::kChromium, host, t.ids));
    // Only the browser found is touched.
    EXPECT_FALSE(world.Stat("/home/u/.mozilla"));
  }
}

TEST(Repair, OnWindowsAMissingKeyIsWrittenAgain) {
  FakeWorld world(System::Windows());
  Context c = world.UserContext();
  const std::string host = "C:\\Program Files\\quenlow\\quenlow.exe";
  world.AddFile(host, "", 0755);
  Options o;
  o.command = Command::kRepair;
  o.host = host;
  // The world holds no sign of an installed browser, so Firefox is asked for by name.
  o.browsers = {"firefox"};
  EXPECT_EQ(Repair(o, c), 0) << testing::PrintToString(world.Said());
  EXPECT_EQ(world.Said()[0], "repairing firefox: no registry key names a manifest");
  // The key must hold the path of the manifest in the host's own folder, the place
  // WindowsManifestFile gives for Firefox.
  EXPECT_EQ(
      world.RegistryValue(Hive::kUser, "Software\\Mozilla\\NativeMessagingHosts\\com.quenlow.host"),
      WindowsManifestFile("C:\\Program Files\\quenlow", Family::kFirefox));
}

}  // namespace
}  // namespace quenlow::setup
