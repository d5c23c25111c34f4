// The browsers setup knows: where each reads the host's manifest, and how to tell that it is
// installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system.h"

namespace quenlow::setup {

/// The name every manifest gives the host, and the file name of the manifest.
inline constexpr char kHostName[] = "com.quenlow.host";

/// Browsers of one family read the same kind of manifest.
enum class Family { kChromium, kFirefox };

/// "chromium" or "firefox".
std::string_view FamilyName(Family family);

struct Browser {
  std::string name;  // as given to --browsers
  Family family;
  std::string user_folder;    // where it reads a manifest for the current user
  std::string system_folder;  // for every user; empty when it has none
  /// Programs on PATH (or, on macOS, application bundles) that show it is installed.
  std::vector<std::string> programs;
  /// A file the browser itself writes into its profile, never one that setup makes.
  std::string profile_file;
  /// For a browser installed as a Flatpak: the app's id. Its manifest names a launcher in the
  /// app's own folder, which starts the host outside the sandbox. (The app's folder is then
  /// profile_file.)
  std::string flatpak_app;
  /// On Windows: the registry key (below HKCU or HKLM) whose default value names the manifest,
  /// and the folders below the program folders that show it is installed (programs then names
  /// its program under App Paths).
  std::string registry_key;
  std::vector<std::string> program_folders;
  /// For a browser that reads another's manifests (Opera reads Google Chrome's): that browser's
  /// name, so that installing for one is said to install for both.
  std::string reads_of = "";
  /// For a Snap: the host it starts runs inside the snap's confinement, which sees the snap's own
  /// system folders and not the hidden folders of the home folder.
  bool snap = false;
  /// For a browser setup does not know, named by its family and folder (--family, --dir): its
  /// folder is kept in the settings file, and it counts as installed while it is kept there.
  bool kept = false;
  /// For a Flatpak browser that can reach hosts through the native-messaging proxy service: the
  /// browser outside Flatpak whose manifests it then reads.
  std::string proxy_reads = "";
  /// Where that service is present (BrowsersHere): its D-Bus service file. The browser then reads
  /// the manifests of proxy_reads, which name the host itself, and sandbox_folder is its own
  /// folder, where an install from before the service put a launcher's manifest.
  std::string proxy_service = "";
  std::string sandbox_folder = "";

  /// Whether its manifest names a launcher that starts the host outside a Flatpak sandbox.
  bool Launched() const { return !flatpak_app.empty() && proxy_service.empty(); }
};

/// Where the current user's folders are.
struct Places {
  std::string home;
  std::string config_home;  // $XDG_CONFIG_HOME, or home/.config; on Windows %APPDATA%
  std::string program_data = "C:\\ProgramData";  // on Windows: %ProgramData%
};

/// Every browser setup knows on the given system, in the order setup treats them.
std::vector<Browser> KnownBrowsers(const Places& places, const System& sys = System::Current());

/// The one of browsers called name.
const Browser* FindBrowser(const std::vector<Browser>& browsers, std::string_view name);

/// Where the manifest of the family goes on Windows: in folder (the host's, or --dir), one file
/// for each family.
std::string WindowsManifestFile(std::string_view folder, Family family);

/// The folder of a Flatpak app's own files, which the app sees at the same path inside its
/// sandbox.
std::string FlatpakAppFolder(const Places& places, std::string_view app);

}  // namespace quenlow::setup
