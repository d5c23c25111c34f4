// The host's manifest: the JSON file that tells a browser where the host is and which
// extensions may start it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"
#include "cmd/quenlow-setup/browsers.h"

namespace quenlow::setup {

/// The manifest for browsers of the family, naming the host at host_path and allowing ids.
/// host_path must be UTF-8, as JSON is (see NotUtf8): other bytes would show as U+FFFD.
std::string ManifestText(Family family, std::string_view host_path,
                         const std::vector<std::string>& ids);

/// Why a manifest can't name path, when it is not UTF-8: a browser reads the manifest as JSON,
/// which holds nothing else.
std::optional<std::string> NotUtf8(std::string_view what, std::string_view path);

/// What a manifest says.
struct Manifest {
  std::string path;              // the host program
  std::vector<std::string> ids;  // the extension ids it allows
};

/// Reads a manifest the way the family's browsers do, and refuses, saying why, one they would
/// refuse: text that is not a JSON object, another name, a type other than "stdio", a path that
/// is not absolute (on Windows it may be relative to the manifest's folder), an allowed list that
/// is missing, not a list of strings, or (Chromium) holds something other than
/// "chrome-extension://ID/".
Result<Manifest> ParseManifest(std::string_view text, Family family,
                               const System& sys = System::Current());

}  // namespace quenlow::setup
