// Install, uninstall and doctor by the rules of Windows, and install as root, in a world of the
// test's making.
#include "cmd/quenlow-setup/install.h"

#include <gtest/gtest.h>

#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/doctor_browser.h"
#include "cmd/quenlow-setup/fake_world.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/manifest.h"
#include "host/frame.h"

namespace quenlow::setup {
namespace {

// Every Windows test installs the host here, and WindowsManifestFile is given the same folder,
// because on Windows the manifests lie beside the host and not in a folder of each browser.
const std::string kFolder = "C:\\Program Files\\quenlow";
const std::string kHost = kFolder + "\\quenlow.exe";
// The keys are written without their hive. world.registry holds the hive as the other half of its
// map key, and the messages put it in front as HKCU\.
const std::string kChromeKey = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.quenlow.host";
const std::string kEdgeKey = "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.quenlow.host";
const std::string kMozillaKey = "Software\\Mozilla\\NativeMessagingHosts\\com.quenlow.host";

// Expected manifests are built from the program's default ids, so a change to those ids needs no
// change here. The result of Of is dereferenced unchecked, so both families must have an entry.
const std::vector<std::string>& TestIds(Family f) { return *DefaultIds().Of(f); }

// The host is always the Windows path. A test in a Linux or macOS world must replace o.host after
// the call, or clear it for an uninstall that isn't limited to one host. An empty browser list
// leaves the choice of browsers to the command.
Options For(Command command, std::vector<std::string> browsers) {
  Options o;
  o.command = command;
  o.host = kHost;
  o.browsers = std::move(browsers);
  return o;
}

// What a working host answers to doctor's search of its own small store.
Ran AnswersDoctor(const Invocation&) {
  // The invocation is ignored, so this answer can't show which program doctor ran; a test that
  // cares about that sets an answer of its own.
  Ran r;
  r.exit_code = 0;
  r.out = host::Frame(R"(["t:example.com/doctor"])");
  return r;
}

// Compares whole lines and searches everything said since the world was made, so a line from an
// earlier command in the same test counts too. Tests that know only part of a line search Said()
// themselves.
bool Says(const FakeWorld& world, const std::string& line) {
  for (const std::string& said : world.Said()) {
    if (said == line) return true;
  }
  return false;
}

// Five browsers come down to three keys and two manifests: chrome and brave share one key, edge
// has its own, firefox and librewolf share the third. Both Chromium keys name the same file.
TEST(Windows, EachFamilyHasOneManifestBesideTheHostAndEachKeyNamesItsOwn) {
  FakeWorld world(System::Windows());
  Context c = world.UserContext();
  world.AddFile(kHost, "", 0755);
  ASSERT_EQ(Install(For(Command::kInstall, {"chrome", "brave", "edge", "firefox", "librewolf"}), c),
            0)
      << testing::PrintToString(world.Said());
  const std::string chromium = WindowsManifestFile(kFolder, Family::kChromium);
  const std::string firefox = WindowsManifestFile(kFolder, Family::kFirefox);
  // Spelled out once, so that the file name is checked against a literal and not just against the
  // function that makes it.
  EXPECT_EQ(chromium, kFolder + "\\com.quenlow.host.chromium.json");
  // FileAt gives null for a file that isn't there, so these two must stop the test before the text
  // is read through the pointers below.
  ASSERT_NE(world.FileAt(chromium), nullptr);
  ASSERT_NE(world.FileAt(firefox), nullptr);
  EXPECT_EQ(world.FileAt(chromium)->text,
            ManifestText(Family::kChromium, kHost, TestIds(Family::kChromium)));
  EXPECT_EQ(world.FileAt(firefox)->text,
            ManifestText(Family::kFirefox, kHost, TestIds(Family::kFirefox)));
  // Brave reads Chrome's key, LibreWolf Firefox's: one key each, written once.
  const std::map<std::pair<Hive, std::string>, std::string> keys{
      {{Hive::kUser, kChromeKey}, chromium},
      {{Hive::kUser, kEdgeKey}, chromium},
      {{Hive::kUser, kMozillaKey}, firefox}};
  // Comparing the whole map also catches what shouldn't be there: a key in the machine's hive, or
  // one of brave's or librewolf's own.
  EXPECT_EQ(world.registry, keys);
  EXPECT_TRUE(Says(world, "brave: shares HKCU\\" + kChromeKey + " (done above)"));
  EXPECT_TRUE(Says(world, "librewolf: shares HKCU\\" + kMozillaKey + " (done above)"));
  EXPECT_FALSE(world.Stat("C:\\Users\\u\\AppData\\Roaming\\quenlow"))
      << "no ids were given: no settings file";
}

// A manifest shared by several keys may go only with the last of them. Chrome and edge both name
// the Chromium one, so removing edge takes its key and leaves the file.
TEST(Windows, AManifestStaysWhileAnotherKeyNamesIt) {
  FakeWorld world(System::Windows());
  Context c = world.UserContext();
  world.AddFile(kHost, "", 0755);
  ASSERT_EQ(Install(For(Command::kInstall, {"chrome", "edge", "firefox"}), c), 0);
  const std::string chromium = WindowsManifestFile(kFolder, Family::kChromium);
  const std::string firefox = WindowsManifestFile(kFolder, Family::kFirefox);

  // Edge's key goes; Chrome's still names the manifest they shared.
  ASSERT_EQ(Uninstall(For(Command::kUninstall, {"edge"}), c), 0);
  EXPECT_EQ(world.registry.count({Hive::kUser, kEdgeKey}), 0u);
  EXPECT_NE(world.FileAt(chromium), nullptr);
  EXPECT_TRUE(Says(world, "removed HKCU\\" + kEdgeKey));

  // Every browser: the keys, then each manifest once nothing names it.
  ASSERT_EQ(Uninstall(For(Command::kUninstall, {}), c), 0);
  EXPECT_TRUE(world.registry.empty());
  EXPECT_EQ(world.FileAt(chromium), nullptr);
  EXPECT_EQ(world.FileAt(firefox), nullptr);
  EXPECT_TRUE(Says(world, "removed " + chromium));
  // Uninstall can be repeated: with no key and no manifest left it still returns 0 and ends by
  // saying that there was nothing to do.
  ASSERT_EQ(Uninstall(For(Command::kUninstall, {}), c), 0);
  EXPECT_EQ(world.Said().back(), "nothing to remove");
}

TEST(Windows, IdsGivenOnceAreKeptForEveryLaterInstall) {
  FakeWorld world(System::Windows());
  Context c = world.UserContext();
  world.AddFile(kHost, "", 0755);
  Options o = For(Command::kInstall, {"chrome"});
  // An extension id of Chromium is 32 letters from a to p, so a run of one letter has the right
  // form and can't be mistaken for a default id.
  o.chromium_ids = {std::string(32, 'c')};
  ASSERT_EQ(Install(o, c), 0);
  const std::string settings = "C:\\Users\\u\\AppData\\Roaming\\quenlow\\extension-ids.conf";
  EXPECT_TRUE(Says(world, "kept the extension ids in " + settings));
  // This install gets no ids. If it didn't read the settings file, it would write the manifest
  // anew with the default ids, and the comparison below would fail.
  ASSERT_EQ(Install(For(Command::kInstall, {"chrome"}), c), 0);
  const std::string chromium = WindowsManifestFile(kFolder, Family::kChromium);
  // The list holds the given id alone: kept ids take the place of the defaults and aren't added to
  // them.
  EXPECT_EQ(world.FileAt(chromium)->text,
            ManifestText(Family::kChromium, kHost, {std::string(32, 'c')}));
}

TEST(Windows, DoctorFollowsTheKeyToTheManifestAndItsPathFromTheManifestsFolder) {
  // The package's manifests name the host relative to their own folder.
  const struct {
    const char* what;
    // Without a value no key is written, though the manifest still lies beside the host.
    std::optional<Hive> key;
    std::string said;
  } cases[] = {
      {"the user's key", Hive::kUser,
       "ok    chrome: " + kFolder + "\\com.quenlow.host.chromium.json -> " + kHost + " answers"},
      {"the machine's key", Hive::kMachine,
       "ok    chrome: " + kFolder + "\\com.quenlow.host.chromium.json -> " + kHost + " answers"},
      {"no key", std::nullopt,
       "FIX   chrome: no registry key HKCU\\" + kChromeKey +
           " names a manifest: run quenlow-setup install --browsers=chrome"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world(System::Windows());
    Context c = world.UserContext();
    world.AddFile(kHost, "", 0755);
    const std::string manifest = WindowsManifestFile(kFolder, Family::kChromium);
    // The path is relative: quenlow.exe, taken from the manifest's folder, gives kHost. Looked up
    // from any other folder it would name another program, which the answer below refuses.
    world.AddFile(manifest,
                  ManifestText(Family::kChromium, "quenlow.exe", TestIds(Family::kChromium)));
    // Only the key differs between the cases. The file is there in each, so the last case shows
    // that a manifest no key names doesn't count as installed.
    if (t.key) world.registry[{*t.key, kChromeKey}] = manifest;
    world.answer = [](const Invocation& i) {
      Ran r;
      // Only the full path of the host gets an answer, so "answers" in the expected line proves
      // that the relative path was resolved before the program was run.
      if (i.program != kHost) {
        r.error = "not the host: " + i.program;
        return r;
      }
      r.exit_code = 0;
      // In a raw string both backslashes reach the JSON, where they stand for one: the answer
      // holds example.com\doctor, with the separator of Windows, where AnswersDoctor has a slash.
      r.out = host::Frame(R"(["t:example.com\\doctor"])");
      return r;
    };
    const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
    Report report(c);
    ChosenIds want;
    CheckBrowser(*FindBrowser(known, "chrome"), c, report, "C:\\Temp\\doctor", std::nullopt, want,
                 {});
    // Exactly one line is expected, whether things are well or not; the check also guards the
    // index below.
    ASSERT_EQ(world.Said().size(), 1u) << testing::PrintToString(world.Said());
    EXPECT_EQ(world.Said()[0], t.said);
  }
}

// Opera has no place of its own on any of the three systems, so installing for it alone must leave
// chrome's registration behind, and the user has to be told, since uninstalling either one affects
// both.
TEST(Install, ABrowserThatReadsAnothersManifestIsSaidToInstallForBoth) {
  for (const System* sys : {&System::Linux(), &System::MacOS(), &System::Windows()}) {
    SCOPED_TRACE(sys->name);
    FakeWorld world(*sys);
    Context c = world.UserContext();
    const std::string host = sys->windows_paths ? kHost : "/usr/bin/quenlow";
    world.AddFile(host, "", 0755);
    Options o = For(Command::kInstall, {"opera"});
    o.host = host;
    ASSERT_EQ(Install(o, c), 0) << testing::PrintToString(world.Said());
    EXPECT_TRUE(
        Says(world,
             "notice: opera reads the manifest of chrome, so the host is installed for both "
             "(and uninstalling one removes it for both)"))
        << testing::PrintToString(world.Said());
    const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
    // What proves chrome's registration differs by system: a registry key on Windows, a manifest
    // in chrome's own folder elsewhere.
    if (sys->windows_paths) {
      EXPECT_EQ(world.registry.count({Hive::kUser, kChromeKey}), 1u);
    } else {
      EXPECT_NE(world.FileAt(ManifestFile(*FindBrowser(known, "chrome"), Options{})), nullptr);
    }
  }
}

// Follows a browser the program doesn't know, given only by family and folder, through install,
// settings, doctor and uninstall.
TEST(Install, ABrowserOfAFamilyAndAFolderIsKeptCheckedAndRemoved) {
  FakeWorld world;
  Context c = world.UserContext();
  world.AddFile("/usr/bin/quenlow", "", 0755);
  // Only the top folder exists beforehand. Install has to make the two below it, and this
  // difference decides what uninstall may take away at the end.
  world.AddFolder("/opt/forks");
  const std::string folder = "/opt/forks/nightly/NativeMessagingHosts";
  Options o;
  o.host = "/usr/bin/quenlow";
  o.family = "chromium";
  o.dir = folder;
  ASSERT_EQ(Install(o, c), 0) << testing::PrintToString(world.Said());
  const std::string manifest = folder + "/com.quenlow.host.json";
  ASSERT_NE(world.FileAt(manifest), nullptr);
  EXPECT_EQ(world.FileAt(manifest)->text,
            ManifestText(Family::kChromium, "/usr/bin/quenlow", TestIds(Family::kChromium)));
  const std::string settings = "/home/u/.config/quenlow/extension-ids.conf";
  ASSERT_NE(world.FileAt(settings), nullptr);
  // The folder has to be remembered, because no list of known browsers would lead doctor or a
  // later uninstall back to it.
  EXPECT_NE(world.FileAt(settings)->text.find("CHROMIUM_MANIFEST_FOLDERS=\"" + folder + "\""),
            std::string::npos);

  // Doctor checks it as any browser; a second install keeps it once.
  ASSERT_EQ(Install(o, c), 0);
  const std::vector<Browser> here = BrowsersHere(c, true, false);
  // A kept folder is listed under its family and path joined by @, here
  // chromium@/opt/forks/nightly/NativeMessagingHosts.
  const Browser* kept = FindBrowser(here, "chromium@" + folder);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(IsInstalled(*kept, c));
  // Two installs to the same folder must leave one entry, or doctor would report the same browser
  // twice.
  EXPECT_EQ(std::count_if(here.begin(), here.end(), [](const Browser& b) { return b.kept; }), 1);
  world.answer = AnswersDoctor;
  Report report(c);
  ChosenIds want;
  EXPECT_TRUE(CheckBrowser(*kept, c, report, "/tmp/work", std::nullopt, want, {}));
  EXPECT_EQ(world.Said().back(),
            "ok    chromium@" + folder + ": " + manifest + " -> /usr/bin/quenlow answers");

  // A plain uninstall removes it, the folder it made, and the settings file.
  Options all;
  all.command = Command::kUninstall;
  ASSERT_EQ(Uninstall(all, c), 0);
  EXPECT_EQ(world.FileAt(manifest), nullptr);
  EXPECT_FALSE(world.Stat(folder));
  EXPECT_TRUE(world.Stat("/opt/forks")) << "a folder that was there stays";
  EXPECT_EQ(world.FileAt(settings), nullptr);
}

TEST(Install, UninstallingAKeptFolderForgetsIt) {
  FakeWorld world;
  Context c = world.UserContext();
  world.AddFile("/usr/bin/quenlow", "", 0755);
  Options o;
  o.host = "/usr/bin/quenlow";
  o.chromium_ids = {std::string(32, 'c')};
  o.family = "chromium";
  o.dir = "/opt/a";
  ASSERT_EQ(Install(o, c), 0);
  // The second install gives only a folder. The ids from the first must survive this rewrite of
  // the settings as well as the one made by the uninstall.
  o.chromium_ids.clear();
  o.dir = "/opt/b";
  ASSERT_EQ(Install(o, c), 0);
  Options u;
  u.command = Command::kUninstall;
  // Naming the folder is enough to remove it; the family is needed only to install.
  u.dir = "/opt/a";
  ASSERT_EQ(Uninstall(u, c), 0) << testing::PrintToString(world.Said());
  EXPECT_FALSE(world.Stat("/opt/a"));
  const std::string settings = world.FileAt("/home/u/.config/quenlow/extension-ids.conf")->text;
  // The closing quote matters: the list must hold /opt/b alone, so an /opt/a left before or after
  // it would fail the search.
  EXPECT_NE(settings.find("CHROMIUM_MANIFEST_FOLDERS=\"/opt/b\""), std::string::npos) << settings;
  EXPECT_NE(settings.find(std::string(32, 'c')), std::string::npos) << "the ids stay";
}

// With a host given, uninstall reads each manifest and compares the path in it, so the ids, empty
// here, play no part.
TEST(Install, UninstallWithAHostRemovesOnlyTheManifestsThatNameIt) {
  // A package's removal: what install --system made for its host goes, another host's stays.
  FakeWorld world;
  Context c = world.UserContext();
  c.administrator = true;
  const std::string chrome = "/etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json";
  const std::string edge = "/etc/opt/edge/native-messaging-hosts/com.quenlow.host.json";
  world.AddFile(chrome, ManifestText(Family::kChromium, "/usr/bin/quenlow", {}));
  world.AddFile(edge, ManifestText(Family::kChromium, "/opt/other/quenlow", {}));
  world.AddFile("/etc/quenlow/extension-ids.conf", "");
  Options o;
  o.command = Command::kUninstall;
  o.system_wide = true;
  o.host = "/usr/bin/quenlow";
  ASSERT_EQ(Uninstall(o, c), 0) << testing::PrintToString(world.Said());
  EXPECT_EQ(world.FileAt(chrome), nullptr);
  EXPECT_NE(world.FileAt(edge), nullptr);
  EXPECT_TRUE(Says(world, "kept " + edge + ": it names /opt/other/quenlow, not /usr/bin/quenlow"));
  // A plain uninstall would drop the settings file. Here a manifest of another host remains, and
  // it may depend on the ids kept there.
  EXPECT_NE(world.FileAt("/etc/quenlow/extension-ids.conf"), nullptr)
      << "the ids stay for the other host";
}

// The two ways exclude each other: with the proxy service the manifest lies in the user's own
// .mozilla folder and names the host itself; without it, it lies in the app's folder and names a
// launcher. Install must clear away the other way's files when it changes over.
TEST(Install, AFlatpakFirefoxUsesTheProxyServiceWhereItIsAndTheLauncherElsewhere) {
  const std::string app = "/home/u/.var/app/org.mozilla.firefox";
  const std::string sandboxed = app + "/.mozilla/native-messaging-hosts/com.quenlow.host.json";
  const std::string launcher = app + "/quenlow/quenlow-host";
  const std::string own = "/home/u/.mozilla/native-messaging-hosts/com.quenlow.host.json";
  const std::string service_file =
      "/usr/share/dbus-1/services/org.freedesktop.NativeMessagingProxy.service";
  const std::string service =
      "[D-BUS Service]\nName=org.freedesktop.NativeMessagingProxy\n"
      "Exec=/usr/libexec/xdg-native-messaging-proxy --verbose\n"
      "SystemdService=xdg-native-messaging-proxy.service\n";
  // A unit of this name linked to /dev/null in the user's systemd folder is how systemd marks it
  // as masked.
  const std::string unit = "/home/u/.config/systemd/user/xdg-native-messaging-proxy.service";
  const struct {
    const char* what;
    std::optional<std::string> service;  // the service file's text
    bool program = true;                 // whether the program it runs is there
    bool masked = false;                 // whether the user turned its unit off
    std::string doctor;                  // doctor's first line for the app
  } cases[] = {
      {"no service: the launcher", std::nullopt, true, false,
       "ok    firefox-flatpak: " + sandboxed + " -> /usr/bin/quenlow answers (the launcher"},
      {"a file of another service", "[D-BUS Service]\nName=org.example.Other\nExec=/bin/true\n",
       true, false,
       "ok    firefox-flatpak: " + sandboxed + " -> /usr/bin/quenlow answers (the launcher"},
      {"the service", service, true, false,
       "ok    firefox-flatpak: " + own +
           " -> /usr/bin/quenlow answers (asked directly, not through the native-messaging "
           "proxy service"},
      {"the service without its program", service, false, false,
       "FIX   firefox-flatpak: the native-messaging proxy service's file " + service_file +
           " runs /usr/libexec/xdg-native-messaging-proxy, which is not an executable program"},
      {"the service turned off", service, true, true,
       "FIX   firefox-flatpak: the native-messaging proxy service is turned off "
       "(xdg-native-messaging-proxy.service is masked in /home/u/.config/systemd/user): run "
       "systemctl --user unmask xdg-native-messaging-proxy.service"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world;
    Context c = world.UserContext();
    world.AddFile("/usr/bin/quenlow", "", 0755);
    world.AddFolder(app);
    world.AddFolder("/home/u/.local/share/flatpak/app/org.mozilla.firefox");
    if (t.service) world.AddFile(service_file, *t.service);
    if (t.program) world.AddFile("/usr/libexec/xdg-native-messaging-proxy", "", 0755);
    if (t.masked) {
      world.AddFile("/dev/null", "");
      world.AddLink(unit, "/dev/null");
    }
    // What an install from before the service left.
    world.AddFile(sandboxed, ManifestText(Family::kFirefox, launcher, TestIds(Family::kFirefox)));
    world.AddFile(launcher, FlatpakLauncher("/usr/bin/quenlow"), 0755);
    Options o = For(Command::kInstall, {"firefox-flatpak"});
    o.host = "/usr/bin/quenlow";
    ASSERT_EQ(Install(o, c), 0) << testing::PrintToString(world.Said());
    // True for the last three cases. A missing program or a masked unit doesn't send install back
    // to the launcher: the service's file alone decides, and doctor reports the trouble. A file at
    // that path for another service doesn't count.
    const bool proxy = t.service == service;
    EXPECT_EQ(world.FileAt(own) != nullptr, proxy);
    if (proxy) {
      EXPECT_EQ(world.FileAt(own)->text,
                ManifestText(Family::kFirefox, "/usr/bin/quenlow", TestIds(Family::kFirefox)));
    }
    EXPECT_EQ(world.FileAt(sandboxed) == nullptr, proxy) << "the launcher's manifest goes";
    EXPECT_EQ(world.FileAt(launcher) == nullptr, proxy) << "and the launcher";
    // The advice on flatpak override belongs to the launcher's way only, so it must be absent when
    // the proxy service is used.
    bool override_asked = false;
    for (const std::string& line : world.Said()) {
      override_asked = override_asked || line.find("flatpak override") != std::string::npos;
    }
    EXPECT_EQ(override_asked, !proxy);

    world.answer = AnswersDoctor;
    const std::vector<Browser> here = BrowsersHere(c, true, false);
    // Marks where install's output ends, so that only what doctor says is searched.
    const std::size_t before = world.Said().size();
    Report report(c);
    ChosenIds want;
    CheckBrowser(*FindBrowser(here, "firefox-flatpak"), c, report, "/tmp/work",
                 std::string("/usr/bin/quenlow"), want, {});
    // Held in one variable because the begin and end passed to any_of must come from the same
    // vector.
    const std::vector<std::string> said = world.Said();
    EXPECT_TRUE(std::any_of(said.begin() + before, said.end(), [&](const std::string& line) {
      // The expected texts are only beginnings; some of them stop in the middle of a bracket.
      return line.starts_with(t.doctor);
    })) << testing::PrintToString(said);

    // Uninstall leaves nothing of either way.
    Options u = For(Command::kUninstall, {"firefox-flatpak"});
    // For has set the Windows host. Left in place, it would limit the removal to manifests naming
    // that path, and none here does.
    u.host.clear();
    ASSERT_EQ(Uninstall(u, c), 0);
    EXPECT_EQ(world.FileAt(own), nullptr);
    EXPECT_EQ(world.FileAt(sandboxed), nullptr);
    EXPECT_EQ(world.FileAt(launcher), nullptr);
  }
}

// A folder alone doesn't tell which form of manifest to write, so this is an error in the options,
// status 2, and not a failed install, status 1.
TEST(Install, DirWithoutAFamilyAsksForIt) {
  FakeWorld world;
  Context c = world.UserContext();
  world.AddFile("/usr/bin/quenlow", "", 0755);
  Options o;
  o.host = "/usr/bin/quenlow";
  o.dir = "/opt/a";
  EXPECT_EQ(Install(o, c), 2);
  EXPECT_NE(world.Said().back().find("name its browser's family with --family=chromium or "
                                     "--family=firefox"),
            std::string::npos)
      << world.Said().back();
}

// As root, writing into another user's folder would leave files there that the user can't change,
// so install refuses before its first step. With --system nothing goes under HOME, and its owner
// doesn't matter.
TEST(Root, AHomeOfAnotherUserIsRefusedNamingTheOwnerAndNothingChanges) {
  const struct {
    const char* what;
    std::string owned;  // the folder another user owns
    bool system_wide;
    std::string dir;
    int status;
  } cases[] = {
      {"HOME", "/home/u", false, "", 1},
      {"the configuration folder", "/home/u/.config", false, "", 1},
      {"--dir", "/srv/theirs", false, "/srv/theirs/hosts", 1},
      {"--system leaves HOME alone", "/home/u", true, "", 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world;
    Context c = world.UserContext();
    c.administrator = true;
    world.AddFolder("/home/u/.config");
    // In the --dir case only /srv/theirs exists, while the target is /srv/theirs/hosts. The owner
    // must therefore be taken from the nearest folder that is there.
    world.AddFolder(t.owned);
    world.owners[t.owned] = "alice";
    world.AddFile("/usr/bin/quenlow", "", 0755);
    world.AddFolder("/etc/chromium");
    Options o;
    o.host = "/usr/bin/quenlow";
    o.browsers = {"chromium"};
    o.system_wide = t.system_wide;
    o.dir = t.dir;
    const std::string before = testing::PrintToString(world.registry);
    EXPECT_EQ(Install(o, c), t.status) << testing::PrintToString(world.Said());
    if (t.status != 0) {
      ASSERT_FALSE(world.Said().empty());
      EXPECT_NE(world.Said()[0].find("belongs to alice: run quenlow-setup as alice"),
                std::string::npos)
          << world.Said()[0];
      // A single line, and none of the folders made, show that the owner is checked before
      // anything is written and not after some of the steps.
      EXPECT_EQ(world.Said().size(), 1u) << "only the refusal";
      EXPECT_FALSE(world.Stat("/home/u/.config/chromium"));
      EXPECT_FALSE(world.Stat("/srv/theirs/hosts"));
    }
  }
}

}  // namespace
}  // namespace quenlow::setup
