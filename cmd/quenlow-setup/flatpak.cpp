#include "cmd/quenlow-setup/flatpak.h"

#include "base/path.h"

namespace quenlow::setup {
namespace {

constexpr char kLauncherName[] = "quenlow-host";
constexpr std::string_view kSpawn = "exec flatpak-spawn --host ";

// s in single quotes, as the shell reads it back.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

}  // namespace

std::string LauncherPath(const Browser& b) {
  return Join({b.profile_file, "quenlow", kLauncherName});
}

std::string FlatpakLauncher(const std::string& host_path) {
  return "#!/bin/sh\n"
         "# Starts the quenlow host outside this Flatpak app's sandbox; written by quenlow-setup.\n"
         "# The app needs: flatpak override --user --talk-name=org.freedesktop.Flatpak APP-ID\n" +
         std::string(kSpawn) + Quote(host_path) + " \"$@\"\n";
}

std::optional<std::string> LaunchedHost(std::string_view launcher) {
  const std::size_t at = launcher.find(kSpawn);
  if (at == std::string_view::npos) return std::nullopt;
  // The quoted path, read as the shell reads it.
  std::string host;
  std::size_t i = at + kSpawn.size();
  if (i >= launcher.size() || launcher[i] != '\'') return std::nullopt;
  for (++i; i < launcher.size(); ++i) {
    if (launcher[i] != '\'') {
      host += launcher[i];
    } else if (launcher.substr(i, 4) == "'\\''") {
      host += '\'';
      i += 3;
    } else {
      break;
    }
  }
  // Only a launcher written for that host, byte for byte, starts it and nothing else.
  if (launcher != FlatpakLauncher(host)) return std::nullopt;
  return host;
}

std::string FlatpakOverride(const Browser& b) {
  return "flatpak override --user --talk-name=org.freedesktop.Flatpak " + b.flatpak_app;
}

bool FlatpakMaySpawn(const Context& c, const std::string& app) {
  for (const std::string& file : {c.places.home + "/.local/share/flatpak/overrides/" + app,
                                  "/var/lib/flatpak/overrides/" + app}) {
    auto text = c.world->ReadSmallFile(file, 1 << 20);
    if (text && text->find("org.freedesktop.Flatpak=talk") != std::string::npos) return true;
  }
  return false;
}

}  // namespace quenlow::setup
