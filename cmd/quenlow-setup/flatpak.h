// Flatpak browsers: the launcher through which one starts the host outside its sandbox, written
// by install and read back by doctor, and the override the app needs for it; or, where the
// native-messaging proxy service is present, that service, through which the app reaches the
// host without leaving its sandbox.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/context.h"

namespace quenlow::setup {

/// Where install puts the launcher of the Flatpak browser b: in the app's own folder, which the
/// sandboxed app can write (so doctor never runs it, see LaunchedHost).
std::string LauncherPath(const Browser& b);

/// The text of the launcher that starts the host at host_path outside the sandbox.
std::string FlatpakLauncher(const std::string& host_path);

/// The host a launcher's text starts, when the text is exactly what FlatpakLauncher writes for
/// it; nothing for any other text (one the app, or anybody, changed).
std::optional<std::string> LaunchedHost(std::string_view launcher);

/// The command that lets the app start programs outside its sandbox, which the launcher needs.
std::string FlatpakOverride(const Browser& b);

/// Whether the app has that override, for this user or every user.
bool FlatpakMaySpawn(const Context& c, const std::string& app);

/// The native-messaging proxy service as the session bus would start it.
struct ProxyService {
  std::string file;     // its D-Bus service file
  std::string program;  // what the file runs
  std::string unit;     // the user's systemd unit that runs it instead, when the file names one
};

/// The service, when a D-Bus service file of this user's or the system's data folders
/// ($XDG_DATA_HOME, $XDG_DATA_DIRS) defines it.
std::optional<ProxyService> FindProxyService(const Context& c);

/// What keeps the service from starting, as a fix for the user; nothing when nothing does.
std::optional<std::string> ProxyServiceProblem(const Context& c, const ProxyService& service);

}  // namespace quenlow::setup
