#include "cmd/quenlow-setup/install.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

// How long a question to the package manager may take.
constexpr std::chrono::milliseconds kAskLimit{10000};

// Whether the file at path belongs to an installed package of the system (asked of dpkg, or of
// rpm), so that setup leaves it to the package manager.
bool OwnedByPackage(const std::string& path, const Context& c) {
  if (c.world->LookPath("dpkg-query")) {
    if (c.world->Run({.program = "dpkg-query", .args = {"--search", path}, .limit = kAskLimit})
            .Succeeded())
      return true;
  }
  if (c.world->LookPath("rpm")) {
    return c.world->Run({.program = "rpm", .args = {"--query", "--file", path}, .limit = kAskLimit})
        .Succeeded();
  }
  return false;
}

std::string Indent(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : Lines(text)) lines.push_back("    " + std::string(line));
  return JoinWith(lines, "\n");
}

// The file to write in place of path. A symbolic link there is replaced, never written through
// (it may lead anywhere: ~/.bashrc, a file of root's), except the package's own link into its
// folder for every user (/etc/quenlow), whose target is written so that the link stays.
std::string WriteTarget(const std::string& path, const Context& c) {
  auto link = c.world->Lstat(path);
  if (!link || *link != Kind::kLink) return path;
  auto real = c.world->Resolve(path);
  const std::string own = Clean(Join({IdsFile(true, c.places, *c.sys), ".."}, *c.sys), *c.sys);
  if (real && real->starts_with(own + "/") && c.world->Lstat(*real)) return *real;
  return path;
}

// The owner of the nearest folder that exists on the way to path, when it is someone else (see
// World::ForeignOwner).
std::optional<std::string> ForeignOwnerOnTheWay(std::string path, const Context& c) {
  for (int level = 0; level < 64 && !path.empty(); ++level) {
    if (c.world->Lstat(path)) return c.world->ForeignOwner(path);
    const std::string parent = Clean(Join({path, ".."}, *c.sys), *c.sys);
    if (parent == path) break;
    path = parent;
  }
  return std::nullopt;
}

// Whether the run may change the folders it would write into. The administrator writes into
// the folders of one user only when they are the administrator's: a HOME or a folder that
// belongs to someone else (sudo -E, a sudo that keeps HOME, an administrator's script) would
// have root follow that user's links and make files in that user's name. Such a run is refused,
// naming the owner, before anything changes.
bool MayChangeFolders(const Options& o, const Context& c) {
  if (!c.administrator) return true;
  std::vector<std::pair<std::string, std::string>> folders;  // what, path
  if (!o.dir.empty()) folders.emplace_back("--dir", o.dir);
  if (!o.system_wide) {
    folders.emplace_back("HOME", c.places.home);
    folders.emplace_back("the configuration folder", c.places.config_home);
  }
  for (const auto& [what, path] : folders) {
    if (path.empty()) continue;
    if (auto owner = ForeignOwnerOnTheWay(path, c)) {
      c.Say("quenlow-setup: you are root, but " + what + " (" + path + ") belongs to " + *owner +
            ": run quenlow-setup as " + *owner +
            " for their browsers, or with --system for "
            "every user's");
      return false;
    }
  }
  return true;
}

// Removes folder and the empty folders above it, up to (not including) any of stops.
void RemoveEmptyFolders(std::string folder, const std::vector<std::string>& stops,
                        const Context& c) {
  for (;;) {
    folder = Clean(folder);
    for (const std::string& stop : stops) {
      if (Clean(stop) == folder) return;
    }
    if (folder == "/" || !c.world->RemoveEmptyFolder(folder)) return;
    folder = Clean(Join({folder, ".."}));
  }
}

// Folders are removed up to the home folder, and up to the one that holds the configuration
// folder when that is elsewhere.
std::vector<std::string> Stops(const Context& c) {
  return {c.places.home, Clean(Join({c.places.config_home, ".."}))};
}

// What the scope's settings file holds (read before anything changed: CheckSettings has
// stopped the run at a file it can't read).
ExtensionIds Settings(const Options& o, const Context& c) {
  const std::string file = IdsFile(o.system_wide, c.places, *c.sys);
  if (auto text = c.world->ReadSmallFile(file)) {
    if (auto parsed = ParseIds(*text, file)) return *parsed;
  }
  return {};
}

// Writes the scope's settings file, saying that it keeps what; false when that fails.
bool WriteSettings(const Options& o, const Context& c, const ExtensionIds& keep,
                   const std::string& what) {
  const std::string file = IdsFile(o.system_wide, c.places, *c.sys);
  if (o.print) {
    c.Say("would keep " + what + " in " + file);
    return true;
  }
  Result<void> ok = c.world->MakeFolders(Clean(Join({file, ".."}, *c.sys), *c.sys));
  if (ok) ok = c.world->WriteFile(WriteTarget(file, c), FormatIds(keep));
  if (!ok) {
    c.Say("failed to keep " + what + ": " + ok.error().message);
    return false;
  }
  c.Say("kept " + what + " in " + file);
  return true;
}

// Keeps the ids given on the command line in the settings file, and the folder of a browser
// setup does not know (custom), so that later installs, doctor and uninstall use them too;
// false when that fails.
bool KeepIds(const Options& o, const Context& c, const Browser* custom = nullptr) {
  if (o.chromium_ids.empty() && o.firefox_ids.empty() && custom == nullptr) return true;
  ExtensionIds keep = Settings(o, c);
  if (!o.chromium_ids.empty()) keep.chromium = o.chromium_ids;
  if (!o.firefox_ids.empty()) keep.firefox = o.firefox_ids;
  std::vector<std::string> what;
  if (!o.chromium_ids.empty() || !o.firefox_ids.empty()) what.push_back("the extension ids");
  if (custom != nullptr) {
    std::vector<std::string>& folders = keep.FoldersOf(custom->family);
    if (std::find(folders.begin(), folders.end(), custom->user_folder) == folders.end())
      folders.push_back(custom->user_folder);
    what.push_back("the folder " + custom->user_folder +
                   " (doctor checks it, uninstall "
                   "removes it)");
  }
  return WriteSettings(o, c, keep, JoinWith(what, " and "));
}

// Forgets a kept folder that uninstall removed the manifest from; false when that fails.
bool ForgetFolder(const Options& o, const Context& c, const std::string& folder) {
  ExtensionIds keep = Settings(o, c);
  bool kept = false;
  for (Family f : {Family::kChromium, Family::kFirefox}) {
    std::vector<std::string>& folders = keep.FoldersOf(f);
    const auto end = std::remove(folders.begin(), folders.end(), folder);
    kept = kept || end != folders.end();
    folders.erase(end, folders.end());
  }
  return !kept || WriteSettings(o, c, keep, "the other folders, not " + folder + ",");
}

// For a browser that reaches the host through the proxy service: the manifest and the launcher
// an install from before the service left in its own folder, which it needs no more.
std::vector<std::string> LeftInSandbox(const Browser& b, const Context& c) {
  std::vector<std::string> out;
  if (b.proxy_service.empty()) return out;
  const std::string manifest = Join({b.sandbox_folder, std::string(kHostName) + ".json"});
  auto text = c.world->ReadSmallFile(manifest);
  auto m = text ? ParseManifest(*text, b.family, *c.sys) : Result<Manifest>(Manifest{});
  if (m && m->path == LauncherPath(b)) out.push_back(manifest);
  auto launcher = c.world->ReadSmallFile(LauncherPath(b), 64 * 1024);
  if (launcher && LaunchedHost(*launcher)) out.push_back(LauncherPath(b));
  return out;
}

// Tells of each browser done that reads another's manifests: installing for it installed for
// that one too.
void SayReadsOf(const Context& c, const std::vector<const Browser*>& done) {
  for (const Browser* b : done) {
    if (b->reads_of.empty()) continue;
    c.Say("notice: " + b->name + " reads the manifest of " + b->reads_of +
          ", so the host is installed for both (and uninstalling one removes it for both)");
  }
}

// Tells of each family done whose ids are only the test extension's.
void SayTestIds(const Options& o, const Context& c, const bool done_family[2],
                const ChosenIds ids[2]) {
  for (Family family : {Family::kChromium, Family::kFirefox}) {
    const int f = static_cast<int>(family);
    if (!done_family[f] || !ids[f].test) continue;
    const std::string list = JoinWith(ids[f].ids, " ");
    c.Say("notice: the " + std::string(FamilyName(family)) +
          " browsers allow only the test extension (" + list +
          "): the real extension gets \"Access to the specified native messaging host is "
          "forbidden\". Give its id: quenlow-setup install --" +
          std::string(FamilyName(family)) + "-id=ID (it is kept in " +
          IdsFile(o.system_wide, c.places, *c.sys) + ")");
  }
}

Hive Root(const Options& o) { return o.system_wide ? Hive::kMachine : Hive::kUser; }

std::string KeyName(const Options& o, const Browser& b) {
  return std::string(HiveName(Root(o))) + "\\" + b.registry_key;
}

// Windows: one manifest for each family beside the host (or in --dir), and each browser's
// registry key naming it.
int InstallWindows(const Options& o, const Context& c, const std::string& host,
                   const std::vector<const Browser*>& selected) {
  const std::string folder = !o.dir.empty() ? o.dir : Clean(Join({host, ".."}, *c.sys), *c.sys);
  bool failed = false, done_family[2] = {false, false};
  ChosenIds ids[2];
  for (Family f : {Family::kChromium, Family::kFirefox}) {
    ids[static_cast<int>(f)] = ChooseIds(f, o, c, {WindowsManifestFile(folder, f)});
  }
  std::set<std::string> keys;
  for (const Browser* b : selected) {
    const int f = static_cast<int>(b->family);
    const std::string file = WindowsManifestFile(folder, b->family);
    if (!done_family[f]) {
      const std::string text = ManifestText(b->family, host, ids[f].ids);
      if (o.print) {
        c.Say("would write " + file + ":");
        c.SayLines(Indent(text));
      } else {
        Result<void> ok = c.world->MakeFolders(folder);
        if (ok) ok = c.world->WriteFile(file, text);
        if (!ok) {
          c.Say("failed " + b->name + ": " + ok.error().message);
          failed = true;
          continue;
        }
      }
      done_family[f] = true;
    }
    if (!keys.insert(b->registry_key).second) {
      c.Say(b->name + ": shares " + KeyName(o, *b) + " (done above)");
      continue;
    }
    if (o.print) {
      c.Say("would point " + KeyName(o, *b) + " at " + file);
      continue;
    }
    auto ok = c.world->SetRegistryValue(Root(o), b->registry_key, file);
    if (!ok) {
      c.Say("failed " + b->name + ": " + ok.error().message +
            (o.system_wide && !c.administrator ? " (run as administrator for --system)" : ""));
      failed = true;
      continue;
    }
    c.Say("installed for " + b->name + ": " + KeyName(o, *b) + " -> " + file + " -> " + host);
  }
  if (!KeepIds(o, c)) failed = true;
  SayTestIds(o, c, done_family, ids);
  SayReadsOf(c, selected);
  if (failed) return 1;
  return (done_family[0] || done_family[1]) ? 0 : 1;
}

int UninstallWindows(const Options& o, const Context& c, const std::vector<Browser>& known,
                     const std::vector<const Browser*>& selected) {
  bool failed = false, any = false;
  std::set<std::string> keys;
  for (const Browser* b : selected) {
    if (!keys.insert(b->registry_key).second) continue;
    const auto manifest = c.world->RegistryValue(Root(o), b->registry_key);
    if (!manifest) {
      if (!o.browsers.empty()) c.Say("skipped " + b->name + ": nothing at " + KeyName(o, *b));
      continue;
    }
    any = true;
    if (o.print) {
      c.Say("would remove " + KeyName(o, *b) + " and " + *manifest);
      continue;
    }
    if (auto ok = c.world->DeleteRegistryKey(Root(o), b->registry_key); !ok) {
      c.Say("failed: " + ok.error().message);
      failed = true;
      continue;
    }
    c.Say("removed " + KeyName(o, *b));
    // The manifest goes once no other browser's key names it, a browser not named among them.
    bool named = false;
    for (const Browser& other : known) {
      if (other.registry_key == b->registry_key) continue;
      auto m = c.world->RegistryValue(Root(o), other.registry_key);
      named = named || (m && *m == *manifest);
    }
    if (!named && c.world->Stat(*manifest)) {
      if (auto ok = c.world->RemoveFile(*manifest); ok) {
        c.Say("removed " + *manifest);
      } else {
        c.Say("failed: " + ok.error().message);
        failed = true;
      }
    }
  }
  if (o.browsers.empty() && o.dir.empty()) {
    const std::string ids = IdsFile(o.system_wide, c.places, *c.sys);
    if (c.world->Stat(ids)) {
      any = true;
      if (o.print) {
        c.Say("would remove " + ids);
      } else if (auto ok = c.world->RemoveFile(ids); ok) {
        c.Say("removed " + ids);
        c.world->RemoveEmptyFolder(Clean(Join({ids, ".."}, *c.sys), *c.sys));
      } else {
        c.Say("failed: " + ok.error().message);
        failed = true;
      }
    }
  }
  if (!any) c.Say("nothing to remove");
  return failed ? 1 : 0;
}

}  // namespace

int Install(const Options& o, const Context& c) {
  for (const std::string& id : o.chromium_ids) {
    if (!ValidId(Family::kChromium, id)) {
      c.Say("quenlow-setup: \"" + id +
            "\" is not a Chromium extension id (32 letters from a to p)");
      return 2;
    }
  }
  for (const std::string& id : o.firefox_ids) {
    if (!ValidId(Family::kFirefox, id)) {
      c.Say("quenlow-setup: \"" + id + "\" is not a Firefox add-on id");
      return 2;
    }
  }
  auto host = FindHost(o, c);
  if (!host) {
    c.Say("quenlow-setup: " + host.error().message);
    return 1;
  }
  if (auto why = NotUtf8("the host's path", *host)) {
    c.Say("quenlow-setup: " + *why);
    return 1;
  }
  if (!MayChangeFolders(o, c)) return 1;
  if (auto settings = CheckSettings(o, c); !settings) {
    c.Say("quenlow-setup: " + settings.error().message +
          ": mend the file, or remove it; nothing was changed");
    return 1;
  }
  const std::vector<Browser> known = KnownHere(c);
  // A browser setup does not know: its family named, its folder given, and kept.
  std::optional<Browser> custom;
  if (!o.family.empty()) {
    if (c.sys->windows_paths) {
      c.Say(
          "quenlow-setup: on Windows a browser finds the manifest through its registry key, "
          "not a folder: name the browser with --browsers");
      return 2;
    }
    const std::string folder = c.Absolute(o.dir);
    if (auto why = NotKeepable(folder)) {
      c.Say("quenlow-setup: " + *why);
      return 2;
    }
    custom = CustomBrowser(o.family == "firefox" ? Family::kFirefox : Family::kChromium, folder);
  }
  auto selected = custom
                      ? Result<std::vector<const Browser*>>(std::vector<const Browser*>{&*custom})
                      : Selected(known, o, c, !o.dir.empty());
  if (!selected) {
    c.Say("quenlow-setup: " + selected.error().message);
    return 2;
  }
  if (selected->empty()) {
    c.Say("No browser found. Name them with --browsers=chromium,firefox,... (or --browsers=all).");
    return 1;
  }
  if (c.sys->windows_paths) return InstallWindows(o, c, *host, *selected);
  if (!o.dir.empty()) {
    for (const Browser* b : *selected) {
      if (b->family != selected->front()->family) {
        c.Say(
            "quenlow-setup: --dir holds one manifest: name its browser's family with "
            "--family=chromium or --family=firefox (kept), or choose browsers of one family "
            "with --browsers");
        return 2;
      }
    }
  }
  // The ids of each family, chosen once, with the manifests already in place to keep theirs.
  std::vector<std::string> existing[2];
  for (const Browser* b : *selected) {
    const std::string file = ManifestFile(*b, o);
    if (!file.empty()) existing[static_cast<int>(b->family)].push_back(file);
  }
  const ChosenIds ids[2] = {ChooseIds(Family::kChromium, o, c, existing[0]),
                            ChooseIds(Family::kFirefox, o, c, existing[1])};
  std::set<std::string> written;
  bool done_family[2] = {false, false};
  bool failed = false;
  std::vector<std::string> overrides;
  // A browser that reaches the host through the proxy service: said so, and what an install from
  // before the service left for it removed.
  auto through_proxy = [&](const Browser& b) {
    if (b.proxy_service.empty()) return;
    c.Say("notice: " + b.name + " reaches the host through the native-messaging proxy service (" +
          b.proxy_service + "), without leaving its sandbox: it needs no launcher and no override");
    for (const std::string& left : LeftInSandbox(b, c)) {
      if (o.print) {
        c.Say("would remove " + left + " (of an install that needed the launcher)");
      } else if (auto gone = c.world->RemoveFile(left); gone) {
        c.Say("removed " + left + " (of an install that needed the launcher)");
      } else {
        c.Say("failed: " + gone.error().message);
        failed = true;
      }
    }
  };
  for (const Browser* b : *selected) {
    const std::string file = ManifestFile(*b, o);
    if (file.empty()) {
      c.Say("skipped " + b->name + ": it has no folder for every user; install for your user");
      continue;
    }
    if (!written.insert(file).second) {
      c.Say(b->name + ": shares " + file + " (done above)");
      through_proxy(*b);
      continue;
    }
    const int f = static_cast<int>(b->family);
    const bool flatpak = b->Launched();
    const std::string launcher = flatpak ? LauncherPath(*b) : "";
    const std::string named = flatpak ? launcher : *host;
    if (auto why = NotUtf8(b->name + ": the launcher's path", named)) {
      c.Say("failed: " + *why);
      failed = true;
      continue;
    }
    const std::string text = ManifestText(b->family, named, ids[f].ids);
    if (o.print) {
      c.Say("would write " + file + ":");
      c.SayLines(Indent(text));
      if (flatpak) {
        c.Say("would write " + launcher + ":");
        c.SayLines(Indent(FlatpakLauncher(*host)));
      }
    } else {
      const std::string target = WriteTarget(file, c);
      Result<void> ok = c.world->MakeFolders(Clean(Join({target, ".."})));
      if (ok && flatpak) {
        ok = c.world->MakeFolders(Clean(Join({launcher, ".."})));
        if (ok) ok = c.world->WriteFile(launcher, FlatpakLauncher(*host), 0755);
      }
      if (ok) ok = c.world->WriteFile(target, text);
      if (!ok) {
        c.Say("failed " + b->name + ": " + ok.error().message +
              (o.system_wide && !c.administrator ? " (run as root for --system)" : ""));
        failed = true;
        continue;
      }
      c.Say("installed for " + b->name + ": " + file + " -> " + named);
    }
    through_proxy(*b);
    if (flatpak && !FlatpakMaySpawn(c, b->flatpak_app)) overrides.push_back(FlatpakOverride(*b));
    done_family[f] = true;
  }
  if (!KeepIds(o, c, custom && !failed ? &*custom : nullptr)) failed = true;
  SayTestIds(o, c, done_family, ids);
  SayReadsOf(c, *selected);
  for (const std::string& cmd : overrides) {
    c.Say("notice: a Flatpak browser starts the host only when allowed to: run " + cmd +
          " (this lets the app run any program outside its sandbox, as you: it gives up the "
          "sandbox's protection of your files)");
  }
  if (c.administrator && !o.system_wide && o.dir.empty()) {
    c.Say(std::string("notice: you are root, so the manifests ") + (o.print ? "would go" : "went") +
          " into root's own folders under " + c.places.home +
          ", which no other user's browser reads. For every user: quenlow-setup install --system");
  }
  if (failed) return 1;
  return (done_family[0] || done_family[1]) ? 0 : 1;
}

int Uninstall(const Options& o, const Context& c) {
  const std::vector<Browser> known = BrowsersHere(c, !o.system_wide, o.system_wide);
  auto selected = Selected(known, o, c, true);
  if (!selected) {
    c.Say("quenlow-setup: " + selected.error().message);
    return 2;
  }
  if (!MayChangeFolders(o, c)) return 1;
  if (c.sys->windows_paths) return UninstallWindows(o, c, known, *selected);
  std::set<std::string> seen;
  bool failed = false;
  bool any = false;
  auto remove = [&](const std::string& file, const Browser* b) {
    any = true;
    if (o.system_wide && OwnedByPackage(file, c)) {
      c.Say("kept " + file +
            ": it belongs to an installed package; removing the package removes it");
      return;
    }
    if (o.print) {
      c.Say("would remove " + file);
      return;
    }
    auto ok = c.world->RemoveFile(file);
    if (!ok) {
      c.Say("failed: " + ok.error().message);
      failed = true;
      return;
    }
    c.Say("removed " + file);
    const std::string folder = Clean(Join({file, ".."}));
    const bool in_home = folder.starts_with(c.places.home + "/");
    if (b != nullptr && (b->kept || !o.dir.empty()) && !in_home) {
      // A folder given with --dir outside the home folder goes only when it is left empty, and
      // nothing above it.
      (void)c.world->RemoveEmptyFolder(folder);
    } else if (b != nullptr && (!o.system_wide || in_home)) {
      RemoveEmptyFolders(folder, Stops(c), c);
    }
  };
  for (const Browser* b : *selected) {
    const std::string file = ManifestFile(*b, o);
    if (file.empty() || !seen.insert(file).second) continue;
    const bool there = c.world->Lstat(file).has_value();
    if (!b->flatpak_app.empty() && c.world->Lstat(LauncherPath(*b))) {
      remove(LauncherPath(*b), b);
    }
    for (const std::string& left : LeftInSandbox(*b, c)) {
      if (left != LauncherPath(*b)) remove(left, b);
    }
    if (!there) {
      if (!o.browsers.empty()) c.Say("skipped " + b->name + ": nothing at " + file);
      continue;
    }
    // With --host, only the manifests that name that host (a package's own, on its removal).
    if (!o.host.empty()) {
      auto text = c.world->ReadSmallFile(file);
      auto m = text ? ParseManifest(*text, b->family, *c.sys) : Result<Manifest>(Manifest{});
      if (!m || m->path != c.Absolute(o.host)) {
        c.Say("kept " + file + ": it names " + (m ? m->path : "no host") + ", not " + o.host);
        continue;
      }
    }
    remove(file, b);
  }
  // A folder kept for a browser setup does not know is forgotten with its manifest.
  if (!o.dir.empty() && !o.print && !ForgetFolder(o, c, c.Absolute(o.dir))) failed = true;
  // The settings file goes with the last manifest: only when every browser was uninstalled, for
  // every host.
  if (o.browsers.empty() && o.dir.empty() && o.host.empty()) {
    const std::string ids = IdsFile(o.system_wide, c.places, *c.sys);
    if (c.world->Lstat(ids)) {
      remove(ids, nullptr);
      if (!o.print && !o.system_wide) {
        RemoveEmptyFolders(Clean(Join({ids, ".."})), Stops(c), c);
      }
    }
  }
  if (!any) c.Say("nothing to remove");
  return failed ? 1 : 0;
}

}  // namespace quenlow::setup
