/*
 * Builds, for each desktop system, the table of browsers that can start a native messaging host:
 * where each one reads its manifests, how its program may be found and where its profile lies.
 * KnownBrowsers picks the table by sys.desktop and returns it by value; FindBrowser then searches
 * such a table by name. Nothing here touches the disk or the registry: the rows are strings joined
 * from the given Places and fixed paths. Several rows name the same manifest folder or registry
 * key, so a row is identified by its name and not by its location.
 */
#include "cmd/quenlow-setup/browsers.h"

#include "base/path.h"

namespace quenlow::setup {
namespace {

// Starts from the home folder alone; p.config_home plays no part here.
std::vector<Browser> MacBrowsers(const Places& p) {
  std::vector<Browser> out;
  const std::string as = p.home + "/Library/Application Support";
  // user and profile are taken below the home's Application Support folder and app below
  // /Applications, while sys is stored as given and must be a full path, or empty where the row
  // has no system-wide folder. With a home of /Users/me, "Chromium/Local State" becomes
  // "/Users/me/Library/Application Support/Chromium/Local State".
  auto b = [&](std::string name, Family f, std::string user, std::string sys, std::string app,
               std::string profile) {
    // The values are matched to Browser's fields by position, so reordering or inserting a field
    // there means changing this list and the other tables too; neighbouring fields of the same
    // type would swap without a compile error.
    return Browser{std::move(name),
                   f,
                   as + "/" + user,
                   std::move(sys),
                   {"/Applications/" + app},
                   as + "/" + profile,
                   "",
                   "",
                   {},
                   "",
                   false};
  };
  // Chrome and Brave have equal manifest folders but different programs and profiles, so one
  // manifest serves both, and removing it for one removes it for the other.
  out = {
      b("chromium", Family::kChromium, "Chromium/NativeMessagingHosts",
        "/Library/Application Support/Chromium/NativeMessagingHosts", "Chromium.app",
        "Chromium/Local State"),
      b("chrome", Family::kChromium, "Google/Chrome/NativeMessagingHosts",
        "/Library/Google/Chrome/NativeMessagingHosts", "Google Chrome.app",
        "Google/Chrome/Local State"),
      b("chrome-beta", Family::kChromium, "Google/Chrome Beta/NativeMessagingHosts", "",
        "Google Chrome Beta.app", "Google/Chrome Beta/Local State"),
      b("chrome-unstable", Family::kChromium, "Google/Chrome Canary/NativeMessagingHosts", "",
        "Google Chrome Canary.app", "Google/Chrome Canary/Local State"),
      // Brave reads Google Chrome's folder on macOS.
      b("brave", Family::kChromium, "Google/Chrome/NativeMessagingHosts",
        "/Library/Google/Chrome/NativeMessagingHosts", "Brave Browser.app",
        "BraveSoftware/Brave-Browser/Local State"),
      b("vivaldi", Family::kChromium, "Vivaldi/NativeMessagingHosts", "", "Vivaldi.app",
        "Vivaldi/Local State"),
      b("edge", Family::kChromium, "Microsoft Edge/NativeMessagingHosts",
        "/Library/Microsoft/Edge/NativeMessagingHosts", "Microsoft Edge.app",
        "Microsoft Edge/Local State"),
      b("edge-beta", Family::kChromium, "Microsoft Edge Beta/NativeMessagingHosts", "",
        "Microsoft Edge Beta.app", "Microsoft Edge Beta/Local State"),
      b("edge-dev", Family::kChromium, "Microsoft Edge Dev/NativeMessagingHosts", "",
        "Microsoft Edge Dev.app", "Microsoft Edge Dev/Local State"),
      b("firefox", Family::kFirefox, "Mozilla/NativeMessagingHosts",
        "/Library/Application Support/Mozilla/NativeMessagingHosts", "Firefox.app",
        "Firefox/profiles.ini"),
      b("librewolf", Family::kFirefox, "LibreWolf/NativeMessagingHosts", "", "LibreWolf.app",
        "librewolf/profiles.ini"),
      b("arc", Family::kChromium, "Arc/User Data/NativeMessagingHosts", "", "Arc.app",
        "Arc/User Data/Local State"),
  };
  // Opera reads Google Chrome's folders.
  Browser opera = b("opera", Family::kChromium, "Google/Chrome/NativeMessagingHosts",
                    "/Library/Google/Chrome/NativeMessagingHosts", "Opera.app",
                    "com.operasoftware.Opera/Local State");
  // The helper leaves reads_of empty, so this row is built on its own to fill it in. The value is
  // the name of another row in the same table.
  opera.reads_of = "chrome";
  out.push_back(std::move(opera));
  return out;
}

// Linux and the BSDs.
std::vector<Browser> FreedesktopBrowsers(const Places& p, const System& sys) {
  // Chromium-family rows below hang off this folder, but the Firefox-family ones hang off the home
  // folder. With config_home set to /data/cfg, Chromium's manifests move to
  // /data/cfg/chromium/NativeMessagingHosts while Firefox's stay in ~/.mozilla.
  const std::string& cfg = p.config_home;
  // The BSDs' ports put the system-wide folders under /usr/local.
  const bool bsd = !sys.ports_prefix.empty();
  // Chooses between two full paths for browsers that have a system-wide folder on both kinds of
  // system. Rows whose folder exists only for Linux use "bsd ? "" : ..." instead, the empty string
  // standing for no such folder. ports_prefix is only tested for being empty; the BSD paths are
  // written out and do not follow its value.
  auto etc = [&](std::string linux_folder, std::string bsd_folder) {
    return bsd ? bsd_folder : linux_folder;
  };
  // The braces list alternative command names for the same browser, since distributions package it
  // under different ones. The Chrome channels share one system-wide folder, as do the Edge
  // channels, but each has its own user folder, so only a per-user manifest can be limited to one
  // channel.
  std::vector<Browser> out = {
      {"chromium",
       Family::kChromium,
       cfg + "/chromium/NativeMessagingHosts",
       etc("/etc/chromium/native-messaging-hosts",
           "/usr/local/etc/chromium/native-messaging-hosts"),
       {"chromium", "chromium-browser", "chrome"},
       cfg + "/chromium/Local State",
       "",
       "",
       {},
       "",
       false},
      {"chrome",
       Family::kChromium,
       cfg + "/google-chrome/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/chrome/native-messaging-hosts",
       {"google-chrome", "google-chrome-stable"},
       cfg + "/google-chrome/Local State",
       "",
       "",
       {},
       "",
       false},
      {"chrome-beta",
       Family::kChromium,
       cfg + "/google-chrome-beta/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/chrome/native-messaging-hosts",
       {"google-chrome-beta"},
       cfg + "/google-chrome-beta/Local State",
       "",
       "",
       {},
       "",
       false},
      {"chrome-unstable",
       Family::kChromium,
       cfg + "/google-chrome-unstable/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/chrome/native-messaging-hosts",
       {"google-chrome-unstable"},
       cfg + "/google-chrome-unstable/Local State",
       "",
       "",
       {},
       "",
       false},
      {"brave",
       Family::kChromium,
       cfg + "/BraveSoftware/Brave-Browser/NativeMessagingHosts",
       "",
       {"brave-browser", "brave"},
       cfg + "/BraveSoftware/Brave-Browser/Local State",
       "",
       "",
       {},
       "",
       false},
      {"vivaldi",
       Family::kChromium,
       cfg + "/vivaldi/NativeMessagingHosts",
       "",
       {"vivaldi", "vivaldi-stable"},
       cfg + "/vivaldi/Local State",
       "",
       "",
       {},
       "",
       false},
      {"edge",
       Family::kChromium,
       cfg + "/microsoft-edge/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/edge/native-messaging-hosts",
       {"microsoft-edge", "microsoft-edge-stable"},
       cfg + "/microsoft-edge/Local State",
       "",
       "",
       {},
       "",
       false},
      {"edge-beta",
       Family::kChromium,
       cfg + "/microsoft-edge-beta/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/edge/native-messaging-hosts",
       {"microsoft-edge-beta"},
       cfg + "/microsoft-edge-beta/Local State",
       "",
       "",
       {},
       "",
       false},
      {"edge-dev",
       Family::kChromium,
       cfg + "/microsoft-edge-dev/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/edge/native-messaging-hosts",
       {"microsoft-edge-dev"},
       cfg + "/microsoft-edge-dev/Local State",
       "",
       "",
       {},
       "",
       false},
      {"firefox",
       Family::kFirefox,
       p.home + "/.mozilla/native-messaging-hosts",
       etc("/usr/lib/mozilla/native-messaging-hosts",
           "/usr/local/lib/mozilla/native-messaging-hosts"),
       {"firefox", "firefox-esr"},
       p.home + "/.mozilla/firefox/profiles.ini",
       "",
       "",
       {},
       "",
       false},
      {"librewolf",
       Family::kFirefox,
       p.home + "/.librewolf/native-messaging-hosts",
       "",
       {"librewolf"},
       p.home + "/.librewolf/profiles.ini",
       "",
       "",
       {},
       "",
       false},
      {"waterfox",
       Family::kFirefox,
       p.home + "/.waterfox/native-messaging-hosts",
       "",
       {"waterfox"},
       p.home + "/.waterfox/profiles.ini",
       "",
       "",
       {},
       "",
       false},
      {"thorium",
       Family::kChromium,
       cfg + "/thorium/NativeMessagingHosts",
       "",
       {"thorium-browser", "thorium"},
       cfg + "/thorium/Local State",
       "",
       "",
       {},
       "",
       false},
      {"yandex",
       Family::kChromium,
       cfg + "/yandex-browser/NativeMessagingHosts",
       "",
       {"yandex-browser", "yandex-browser-stable"},
       cfg + "/yandex-browser/Local State",
       "",
       "",
       {},
       "",
       false},
      // Opera reads Google Chrome's folders.
      {"opera",
       Family::kChromium,
       cfg + "/google-chrome/NativeMessagingHosts",
       bsd ? "" : "/etc/opt/chrome/native-messaging-hosts",
       {"opera"},
       cfg + "/opera/Local State",
       "",
       "",
       {},
       "chrome",
       false},
  };
  // The Snap and Flatpak rows below are for Linux alone, so the BSDs get just the table above.
  if (bsd) return out;
  // Chromium's Snap keeps its profile, and reads the manifest, below ~/snap.
  const std::string snap = p.home + "/snap/chromium/common/chromium";
  // The only row with true in this position, which marks it as the Snap. Its program is a full
  // path, which tells it apart from a chromium found by its bare name.
  out.push_back(Browser{"chromium-snap",
                        Family::kChromium,
                        snap + "/NativeMessagingHosts",
                        "",
                        {"/snap/bin/chromium"},
                        snap + "/Local State",
                        "",
                        "",
                        {},
                        "",
                        true});
  // Flatpak apps: the same folders, inside the app's own folder, which is what its sandbox sees
  // as its configuration.
  struct Flatpak {
    // Becomes the row's name, so it has to differ from the names in the table above: FindBrowser
    // stops at the first match.
    const char* name;
    Family family;
    // The Flatpak application ID. It names the app's folder below ~/.var/app and is also stored in
    // the row.
    const char* app;
    const char* folder;  // below the app's folder
    // Empty unless a row gives it, as the Firefox-family rows do; it is handed on unchanged as the
    // Browser's last value.
    const char* proxy_reads = "";
  };
  // The fields are plain character pointers so that the table can be a compile-time constant; they
  // become strings when each Browser is built.
  static constexpr Flatpak kFlatpaks[] = {
      {"chromium-flatpak", Family::kChromium, "org.chromium.Chromium", "config/chromium"},
      {"ungoogled-chromium-flatpak", Family::kChromium,
       "io.github.ungoogled_software.ungoogled_chromium", "config/chromium"},
      {"chrome-flatpak", Family::kChromium, "com.google.Chrome", "config/google-chrome"},
      {"brave-flatpak", Family::kChromium, "com.brave.Browser",
       "config/BraveSoftware/Brave-Browser"},
      {"vivaldi-flatpak", Family::kChromium, "com.vivaldi.Vivaldi", "config/vivaldi"},
      {"edge-flatpak", Family::kChromium, "com.microsoft.Edge", "config/microsoft-edge"},
      {"firefox-flatpak", Family::kFirefox, "org.mozilla.firefox", ".mozilla", "firefox"},
      {"librewolf-flatpak", Family::kFirefox, "io.gitlab.librewolf-community", ".librewolf",
       "librewolf"},
  };
  for (const Flatpak& f : kFlatpaks) {
    const std::string app = FlatpakAppFolder(p, f.app);
    // The two families spell the manifest folder differently, and on a case-sensitive file system
    // the wrong spelling is simply never read. For "chromium-flatpak" the whole path comes to
    // ~/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts.
    const char* sub =
        f.family == Family::kChromium ? "NativeMessagingHosts" : "native-messaging-hosts";
    // No command names are given, and the place that holds a profile file in other rows holds the
    // app's whole folder here.
    out.push_back(Browser{f.name,
                          f.family,
                          app + "/" + f.folder + "/" + sub,
                          "",
                          {},
                          app,
                          f.app,
                          "",
                          {},
                          "",
                          false,
                          false,
                          f.proxy_reads});
  }
  return out;
}

// Windows: each browser's key, and where its program is.
std::vector<Browser> WindowsBrowsers() {
  // Needs no Places, because the locations are registry keys and relative program folders.
  auto b = [](std::string name, Family f, std::string vendor_key, std::string exe,
              std::vector<std::string> folders, std::string reads_of = "") {
    Browser out{std::move(name), f, "", "", {}, "", "", "", {}, std::move(reads_of), false};
    // The key carries no hive, so the caller has to supply one. Rows with the same vendor key end
    // up with the same registry_key: writing it for chrome also serves brave, vivaldi and opera,
    // and deleting it affects them all.
    out.registry_key = vendor_key + "\\NativeMessagingHosts\\" + kHostName;
    // Without this test a row with no executable name would hold one empty program instead of
    // none.
    if (!exe.empty()) out.programs = {std::move(exe)};
    // These are relative, such as "Google\Chrome\Application", and must be joined to a base folder
    // before use.
    out.program_folders = std::move(folders);
    return out;
  };
  return {
      b("chromium", Family::kChromium, "Software\\Chromium", "", {"Chromium\\Application"}),
      b("chrome", Family::kChromium, "Software\\Google\\Chrome", "chrome.exe",
        {"Google\\Chrome\\Application"}),
      // Chrome's other channels, Brave and Vivaldi read Chrome's key; Edge's channels Edge's.
      b("chrome-beta", Family::kChromium, "Software\\Google\\Chrome", "",
        {"Google\\Chrome Beta\\Application"}),
      b("chrome-unstable", Family::kChromium, "Software\\Google\\Chrome", "",
        {"Google\\Chrome Dev\\Application", "Google\\Chrome SxS\\Application"}),
      b("brave", Family::kChromium, "Software\\Google\\Chrome", "brave.exe",
        {"BraveSoftware\\Brave-Browser\\Application"}),
      b("vivaldi", Family::kChromium, "Software\\Google\\Chrome", "vivaldi.exe",
        {"Vivaldi\\Application"}),
      b("edge", Family::kChromium, "Software\\Microsoft\\Edge", "msedge.exe",
        {"Microsoft\\Edge\\Application"}),
      b("edge-beta", Family::kChromium, "Software\\Microsoft\\Edge", "",
        {"Microsoft\\Edge Beta\\Application"}),
      b("edge-dev", Family::kChromium, "Software\\Microsoft\\Edge", "",
        {"Microsoft\\Edge Dev\\Application"}),
      b("firefox", Family::kFirefox, "Software\\Mozilla", "firefox.exe", {"Mozilla Firefox"}),
      b("librewolf", Family::kFirefox, "Software\\Mozilla", "librewolf.exe", {"LibreWolf"}),
      // Opera reads Chrome's key.
      b("opera", Family::kChromium, "Software\\Google\\Chrome", "opera.exe",
        {"Programs\\Opera", "Opera"}, "chrome"),
  };
}

}  // namespace

// The family is part of the file name because the two families' manifests differ in content
// (allowed_origins against allowed_extensions) and would otherwise overwrite each other in one
// folder. The path is joined by Windows rules whatever system this runs on.
std::string WindowsManifestFile(std::string_view folder, Family family) {
  return Join({folder, std::string(kHostName) + "." + std::string(FamilyName(family)) + ".json"},
              System::Windows());
}

// The result goes into the Windows manifest's file name, so changing a word here changes where
// that file is looked for. Any value but kChromium gives "firefox".
std::string_view FamilyName(Family family) {
  return family == Family::kChromium ? "chromium" : "firefox";
}

std::vector<Browser> KnownBrowsers(const Places& places, const System& sys) {
  // Having no default lets the compiler warn when a new Desktop value is not handled.
  switch (sys.desktop) {
    case System::Desktop::kMacOS:
      return MacBrowsers(places);
    case System::Desktop::kWindows:
      return WindowsBrowsers();
    case System::Desktop::kFreedesktop:
      break;
  }
  return FreedesktopBrowsers(places, sys);
}

// Gives the first row whose name matches exactly, case included, or nullptr. The pointer leads
// into the caller's vector, so it dies with that vector or when the vector reallocates; never pass
// the result of KnownBrowsers directly and keep the pointer.
const Browser* FindBrowser(const std::vector<Browser>& browsers, std::string_view name) {
  for (const Browser& b : browsers) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// Only joins the path, without checking that the app is installed.
std::string FlatpakAppFolder(const Places& places, std::string_view app) {
  return places.home + "/.var/app/" + std::string(app);
}

}  // namespace quenlow::setup
