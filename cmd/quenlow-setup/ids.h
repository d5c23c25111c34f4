// The extension ids the browsers let start the host: the settings file that install writes and
// that doctor and later installs read, in the format of the defaults the program ships with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"
#include "cmd/quenlow-setup/browsers.h"

namespace quenlow::setup {

/// The ids a settings file names, each family's only where the file sets it.
struct ExtensionIds {
  std::optional<std::vector<std::string>> chromium;
  std::optional<std::vector<std::string>> firefox;
  /// The test extension's ids (in the shipped defaults only).
  std::optional<std::vector<std::string>> test_chromium;
  std::optional<std::vector<std::string>> test_firefox;
  /// The folders of browsers setup does not know, given with --family and --dir, where it keeps
  /// a manifest of the family.
  std::vector<std::string> chromium_folders;
  std::vector<std::string> firefox_folders;

  std::optional<std::vector<std::string>>& Of(Family f) {
    return f == Family::kChromium ? chromium : firefox;
  }
  const std::optional<std::vector<std::string>>& Of(Family f) const {
    return f == Family::kChromium ? chromium : firefox;
  }
  const std::optional<std::vector<std::string>>& TestOf(Family f) const {
    return f == Family::kChromium ? test_chromium : test_firefox;
  }
  std::vector<std::string>& FoldersOf(Family f) {
    return f == Family::kChromium ? chromium_folders : firefox_folders;
  }
  const std::vector<std::string>& FoldersOf(Family f) const {
    return f == Family::kChromium ? chromium_folders : firefox_folders;
  }
};

/// Reads settings text: lines of NAME="id id ...", and of NAME="/folder:/folder" for the kept
/// folders, comments after "#". name (a path) is what failures call it: an unknown name, a
/// malformed id or a folder that is not absolute is refused with its line number.
Result<ExtensionIds> ParseIds(std::string_view text, std::string_view name);

/// Why folder can't be kept in a settings file, when it can't: it must be absolute and hold no
/// ':' (which separates the folders), quote or line end.
std::optional<std::string> NotKeepable(std::string_view folder);

/// The text of a settings file that sets ids and keeps folders.
std::string FormatIds(const ExtensionIds& ids);

/// Whether id is one a browser of the family accepts: 32 letters a to p for the Chromium family;
/// for Firefox's, printable characters without spaces, quotes or backslashes, as add-on ids are
/// (an e-mail-like name or a braced UUID).
bool ValidId(Family family, std::string_view id);

/// The defaults built into the program: the test extension's ids.
const ExtensionIds& DefaultIds();

/// Where the settings file is: the user's own (in the user's configuration folder), or the one
/// for every user.
std::string IdsFile(bool system_wide, const Places& places, const System& sys = System::Current());

}  // namespace quenlow::setup
