// What install, uninstall and doctor share: where the user's folders are, how a browser is told
// to be installed, which host and which extension ids to name.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "base/system.h"
#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/options.h"
#include "cmd/quenlow-setup/world.h"

namespace quenlow::setup {

struct Context {
  Places places;
  const System* sys = &System::Current();
  std::string self_dir;        // the folder the setup program runs from
  std::string working_folder;  // the folder it was started in
  bool administrator = false;
  Writer* out = nullptr;   // where the program tells what it does
  World* world = nullptr;  // what it reads, writes and runs

  /// Says one line, escaped (base/escape.h).
  void Say(std::string_view line) const;
  /// Says each line of text (a file's contents), each escaped on its own.
  void SayLines(std::string_view text) const;
  /// The path, made absolute from the working folder, cleaned.
  std::string Absolute(const std::string& path) const;
};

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

/// Which ids the family's manifests allow, and where that came from.
struct ChosenIds {
  std::vector<std::string> ids;
  std::string from;   // "the command line", a settings file's path, a manifest's path, or
                      // "the test extension's defaults"
  bool test = false;  // whether they are the test extension's ids alone
};

/// Whether the settings files that choosing ids reads (the scope's own; for a user, the one
/// for every user too) can be read: a file that is there but holds a mistake fails, naming the
/// file and the line, so that no install goes on with ids other than those the file means.
Result<void> CheckSettings(const Options& o, const Context& c);

/// The ids for the family: those given on the command line; else those of the scope's settings
/// file; else those of a manifest already in place among existing; else (for a user) those of
/// the settings file for every user; else the test extension's.
ChosenIds ChooseIds(Family family, const Options& o, const Context& c,
                    const std::vector<std::string>& existing);

/// Whether the file at path belongs to an installed package of the system (asked of dpkg, or of
/// rpm), so that setup leaves it to the package manager.
bool OwnedByPackage(const std::string& path, const Context& c);

/// The manifest file of the browser for the options' scope, or empty when the browser has no
/// folder there.
std::string ManifestFile(const Browser& b, const Options& o);

}  // namespace quenlow::setup
