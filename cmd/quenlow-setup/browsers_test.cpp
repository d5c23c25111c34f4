/*
 * Pins down the browser table that KnownBrowsers builds and FindBrowser searches, by comparing it
 * with literal expected values. The first test takes the folder-based systems: each row names a
 * system, a browser and its two expected folders, and the test then looks for Flatpak and Snap
 * names on systems that must not list them. The second test takes Windows, where a registry key
 * leads to the manifest, and ends with the file name built by WindowsManifestFile. The System is
 * passed in explicitly, so the expectations don't depend on the machine running the tests.
 */
#include "cmd/quenlow-setup/browsers.h"

#include <gtest/gtest.h>

namespace quenlow::setup {
namespace {

// Where each system's browsers read the manifest, for a user and for every user.
TEST(Browsers, EachSystemsFolders) {
  // The config folder is given outright, so nothing is read from the environment. The Linux rows
  // for Chromium browsers build on it, while the macOS rows build on the home folder, as in
  // /home/u/Library.
  const Places p{"/home/u", "/home/u/.config"};
  const struct {
    const System& sys;
    const char* browser;
    const char* user_folder;
    const char* system_folder;
  } cases[] = {
      {System::Linux(), "chrome", "/home/u/.config/google-chrome/NativeMessagingHosts",
       "/etc/opt/chrome/native-messaging-hosts"},
      {System::Linux(), "chrome-beta", "/home/u/.config/google-chrome-beta/NativeMessagingHosts",
       "/etc/opt/chrome/native-messaging-hosts"},
      {System::Linux(), "edge-dev", "/home/u/.config/microsoft-edge-dev/NativeMessagingHosts",
       "/etc/opt/edge/native-messaging-hosts"},
      {System::Linux(), "firefox", "/home/u/.mozilla/native-messaging-hosts",
       "/usr/lib/mozilla/native-messaging-hosts"},
      {System::Linux(), "firefox-flatpak",
       "/home/u/.var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts", ""},
      {System::Linux(), "chromium-flatpak",
       "/home/u/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts", ""},
      {System::Linux(), "thorium", "/home/u/.config/thorium/NativeMessagingHosts", ""},
      {System::Linux(), "yandex", "/home/u/.config/yandex-browser/NativeMessagingHosts", ""},
      {System::Linux(), "opera",  // Opera reads Chrome's folders
       "/home/u/.config/google-chrome/NativeMessagingHosts",
       "/etc/opt/chrome/native-messaging-hosts"},
      {System::Linux(), "waterfox", "/home/u/.waterfox/native-messaging-hosts", ""},
      {System::Linux(), "chromium-snap",
       "/home/u/snap/chromium/common/chromium/NativeMessagingHosts", ""},
      {System::Linux(), "ungoogled-chromium-flatpak",
       "/home/u/.var/app/io.github.ungoogled_software.ungoogled_chromium/config/chromium/"
       "NativeMessagingHosts",
       ""},
      {System::FreeBSD(), "opera", "/home/u/.config/google-chrome/NativeMessagingHosts", ""},
      {System::FreeBSD(), "chromium", "/home/u/.config/chromium/NativeMessagingHosts",
       "/usr/local/etc/chromium/native-messaging-hosts"},
      {System::MacOS(), "chrome",
       "/home/u/Library/Application Support/Google/Chrome/NativeMessagingHosts",
       "/Library/Google/Chrome/NativeMessagingHosts"},
      {System::MacOS(), "brave",  // Brave reads Chrome's folder on macOS
       "/home/u/Library/Application Support/Google/Chrome/NativeMessagingHosts",
       "/Library/Google/Chrome/NativeMessagingHosts"},
      {System::MacOS(), "arc",
       "/home/u/Library/Application Support/Arc/User Data/NativeMessagingHosts", ""},
      {System::MacOS(), "opera",
       "/home/u/Library/Application Support/Google/Chrome/NativeMessagingHosts",
       "/Library/Google/Chrome/NativeMessagingHosts"},
      {System::MacOS(), "firefox",
       "/home/u/Library/Application Support/Mozilla/NativeMessagingHosts",
       "/Library/Application Support/Mozilla/NativeMessagingHosts"},
  };
  // The list is built anew for each row and kept in a local, because FindBrowser returns a pointer
  // into it, which is valid only while that list lives.
  for (const auto& c : cases) {
    const std::vector<Browser> known = KnownBrowsers(p, c.sys);
    const Browser* b = FindBrowser(known, c.browser);
    // A missing browser ends the test here, since the next lines read through the pointer. The
    // later comparisons merely record a mismatch and let the remaining rows run.
    ASSERT_NE(b, nullptr) << c.sys.name << " " << c.browser;
    EXPECT_EQ(b->user_folder, c.user_folder) << c.sys.name << " " << c.browser;
    EXPECT_EQ(b->system_folder, c.system_folder) << c.sys.name << " " << c.browser;
  }
  // Flatpak apps only where Flatpak is.
  EXPECT_EQ(FindBrowser(KnownBrowsers(p, System::MacOS()), "firefox-flatpak"), nullptr);
  EXPECT_EQ(FindBrowser(KnownBrowsers(p, System::FreeBSD()), "firefox-flatpak"), nullptr);
  // Comparing with null is as far as this pointer may be used: the list it was looked up in is a
  // temporary, gone at the end of the statement.
  EXPECT_EQ(FindBrowser(KnownBrowsers(p, System::FreeBSD()), "chromium-snap"), nullptr);
}

// Several browsers share a key: vivaldi and opera expect Chrome's, librewolf expects Mozilla's,
// and edge-beta expects the plain Edge key. Each key ends in the host's name.
TEST(Browsers, WindowsKeysAndManifests) {
  const std::vector<Browser> known = KnownBrowsers(Places{}, System::Windows());
  const struct {
    const char* browser;
    const char* key;
  } cases[] = {
      {"chrome", "Software\\Google\\Chrome\\NativeMessagingHosts\\com.quenlow.host"},
      {"vivaldi", "Software\\Google\\Chrome\\NativeMessagingHosts\\com.quenlow.host"},
      {"edge-beta", "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.quenlow.host"},
      {"librewolf", "Software\\Mozilla\\NativeMessagingHosts\\com.quenlow.host"},
      {"opera", "Software\\Google\\Chrome\\NativeMessagingHosts\\com.quenlow.host"},
  };
  for (const auto& c : cases) {
    const Browser* b = FindBrowser(known, c.browser);
    ASSERT_NE(b, nullptr) << c.browser;
    EXPECT_EQ(b->registry_key, c.key);
  }
  // Both families' manifests may lie in one folder, so the family is part of the file name: C:\q
  // and kFirefox give com.quenlow.host.firefox.json in C:\q.
  EXPECT_EQ(WindowsManifestFile("C:\\q", Family::kFirefox), "C:\\q\\com.quenlow.host.firefox.json");
}

}  // namespace
}  // namespace quenlow::setup
