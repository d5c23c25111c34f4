/*
 * Writes and reads back the shell script that starts the host outside a Flatpak sandbox, and looks
 * for the permission or the proxy service that gets an app to the host. FlatpakLauncher and
 * LaunchedHost are a pair: the second extracts a path, then rebuilds the text with the first and
 * compares. FindProxyService picks the D-Bus service file, and ProxyServiceProblem examines what
 * it found. Files and variables are read through the context's world.
 */
#include "cmd/quenlow-setup/flatpak.h"

#include <vector>

#include "base/path.h"
#include "base/text.h"

namespace quenlow::setup {
namespace {

constexpr char kLauncherName[] = "quenlow-host";
constexpr std::string_view kProxyName = "org.freedesktop.NativeMessagingProxy";
constexpr std::string_view kSpawn = "exec flatpak-spawn --host ";

// s in single quotes, as the shell reads it back.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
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
  // LaunchedHost compares against this text byte for byte, so a change here, even in the script's
  // comments, makes it refuse launchers already written.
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
  // Either file is enough, and one that can't be read counts as giving no permission.
  for (const std::string& file : {c.places.home + "/.local/share/flatpak/overrides/" + app,
                                  "/var/lib/flatpak/overrides/" + app}) {
    auto text = c.world->ReadSmallFile(file, 1 << 20);
    if (text && text->find("org.freedesktop.Flatpak=talk") != std::string::npos) return true;
  }
  return false;
}

std::optional<ProxyService> FindProxyService(const Context& c) {
  // The session bus's folders: the user's data folder, then the system's, the first file wins.
  std::vector<std::string> folders;
  const auto data_home = c.world->GetEnv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset, and relative entries of XDG_DATA_DIRS are
  // dropped below.
  folders.push_back(data_home && IsAbs(*data_home) ? *data_home : c.places.home + "/.local/share");
  auto data_dirs = c.world->GetEnv("XDG_DATA_DIRS");
  if (!data_dirs || data_dirs->empty()) data_dirs = "/usr/local/share:/usr/share";
  for (const std::string& dir : SplitList(*data_dirs, *c.sys)) {
    if (IsAbs(dir)) folders.push_back(dir);
  }
  for (const std::string& folder : folders) {
    const std::string file =
        Join({folder, "dbus-1", "services", std::string(kProxyName) + ".service"});
    auto text = c.world->ReadSmallFile(file, 64 * 1024);
    if (!text) continue;
    ProxyService service{file, "", ""};
    bool named = false;
    for (std::string_view line : Lines(*text)) {
      line = Trim(line);
      // The content decides, not just the file name: a file whose Name is another service is
      // passed over and the next folder is tried.
      if (line.starts_with("Name=")) named = Trim(line.substr(5)) == kProxyName;
      if (line.starts_with("Exec=")) {
        // Only the program is kept, without its arguments, since ProxyServiceProblem tests it as a
        // path.
        const std::vector<std::string> words = Words(line.substr(5));
        service.program = words.empty() ? "" : words.front();
      }
      if (line.starts_with("SystemdService=")) service.unit = std::string(Trim(line.substr(15)));
    }
    if (named) return service;
  }
  return std::nullopt;
}

std::optional<std::string> ProxyServiceProblem(const Context& c, const ProxyService& service) {
  if (!service.unit.empty()) {
    for (const std::string& folder :
         {c.places.config_home + "/systemd/user", std::string("/etc/systemd/user")}) {
      auto target = c.world->Resolve(Join({folder, service.unit}));
      // systemd masks a unit by linking its file to /dev/null. A unit that doesn't resolve in this
      // folder is no problem here.
      if (target && *target == "/dev/null") {
        return "the native-messaging proxy service is turned off (" + service.unit +
               " is masked in " + folder + "): run systemctl --user unmask " + service.unit;
      }
    }
  }
  if (service.program.empty() || !c.world->IsExecutable(service.program)) {
    return "the native-messaging proxy service's file " + service.file + " runs " +
           (service.program.empty() ? std::string("no program") : service.program) +
           ", which is not an executable program: reinstall the package that has it";
  }
  return std::nullopt;
}

}  // namespace quenlow::setup
