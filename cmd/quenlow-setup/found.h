// What setup finds on the machine: the browsers installed here, where each reads its manifest,
// and the host to name in them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// A browser setup does not know, of the family, that reads its manifest from folder.
Browser CustomBrowser(Family family, const std::string& folder);

/// The browsers of the table of this system, as they read their manifests here: a Flatpak browser
/// that can use the native-messaging proxy service reads, where the service is present, the
/// manifests of the browser outside Flatpak.
std::vector<Browser> KnownHere(const Context& c);

/// Those, and after them those whose folders the settings
/// files keep (the user's, when user; the one for every user, when system).
std::vector<Browser> BrowsersHere(const Context& c, bool user, bool system);

/// Whether the browser is installed: one of its programs on PATH (on macOS, its application),
/// its own profile file, or for a Flatpak app, the app in the user's or the system's Flatpak
/// installation. Never a folder setup makes.
bool IsInstalled(const Browser& b, const Context& c);

/// The browsers the options name; or every one, for --browsers=all and where every_one asks for
/// it (--dir, uninstall); or the ones installed here. The same for every command. Fails for a
/// name setup does not know.
Result<std::vector<const Browser*>> Selected(const std::vector<Browser>& known, const Options& o,
                                             const Context& c, bool every_one);

/// The host to name in the manifests, as an absolute path: the one given, quenlow beside the setup
/// program, or quenlow on PATH. With print, a host given that does not exist yet is taken as it
/// will be.
Result<std::string> FindHost(const Options& o, const Context& c);

/// The manifest file of the browser for the options' scope, or empty when the browser has no
/// folder there.
std::string ManifestFile(const Browser& b, const Options& o);

}  // namespace quenlow::setup
