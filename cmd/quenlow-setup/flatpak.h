// Flatpak browsers: the launcher through which one starts the host outside its sandbox, written
// by install and read back by doctor, and the override the app needs for it.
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

}  // namespace quenlow::setup
