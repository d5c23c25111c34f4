/*
 * Decides which browsers a run deals with, where their manifests go and which host program to use.
 * KnownHere adjusts the built-in list for the proxy service, BrowsersHere adds the folders kept in
 * the ids files, and Selected narrows such a list by the options or by IsInstalled. Selected
 * returns pointers into the list it is given, so that list must stay alive and unchanged while
 * they are used.
 */
#include "cmd/quenlow-setup/found.h"

#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/ids.h"

namespace quenlow::setup {

Browser CustomBrowser(Family family, const std::string& folder) {
  Browser b{
      std::string(FamilyName(family)) + "@" + folder, family, folder, folder, {}, "", "", "", {}};
  b.kept = true;
  return b;
}

std::vector<Browser> KnownHere(const Context& c) {
  std::vector<Browser> out = KnownBrowsers(c.places, *c.sys);
  // Through the native-messaging proxy service a Flatpak browser reads the manifests of the
  // browser outside Flatpak, which name the host itself: no launcher, no override.
  if (const auto proxy = c.sys->windows_paths ? std::nullopt : FindProxyService(c)) {
    for (Browser& b : out) {
      // This points into the list being changed, which is fine as long as the loop adds and
      // removes no elements.
      const Browser* own = b.proxy_reads.empty() ? nullptr : FindBrowser(out, b.proxy_reads);
      if (own == nullptr) continue;
      // Must come first: the next line overwrites the folder saved here.
      b.sandbox_folder = b.user_folder;
      b.user_folder = own->user_folder;
      b.system_folder = own->system_folder;
      b.reads_of = own->name;
      b.proxy_service = proxy->file;
    }
  }
  return out;
}

std::vector<Browser> BrowsersHere(const Context& c, bool user, bool system) {
  std::vector<Browser> out = KnownHere(c);
  for (bool system_wide : {false, true}) {
    if (!(system_wide ? system : user)) continue;
    const std::string file = IdsFile(system_wide, c.places, *c.sys);
    auto text = c.world->ReadSmallFile(file);
    // A file that can't be read counts as one with no ids, while one that can't be parsed is
    // skipped.
    auto kept = text ? ParseIds(*text, file) : Result<ExtensionIds>(ExtensionIds{});
    if (!kept) continue;  // named by CheckSettings
    for (Family f : {Family::kChromium, Family::kFirefox}) {
      for (const std::string& folder : kept->FoldersOf(f)) {
        Browser b = CustomBrowser(f, folder);
        // The user's file is read first, so a folder named in both files is listed once, from
        // there.
        if (!FindBrowser(out, b.name)) out.push_back(std::move(b));
      }
    }
  }
  return out;
}

bool IsInstalled(const Browser& b, const Context& c) {
  // A folder the user had kept counts as installed without a look at the disk.
  if (b.kept) return true;
  if (!b.registry_key.empty()) {
    for (const std::string& exe : b.programs) {
      const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
      for (Hive hive : {Hive::kUser, Hive::kMachine}) {
        if (c.world->RegistryValue(hive, key)) return true;
      }
    }
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      auto base = c.world->GetEnv(var);
      if (!base || base->empty()) continue;
      for (const std::string& folder : b.program_folders) {
        if (c.world->Stat(Join({*base, folder}, *c.sys))) return true;
      }
    }
    // A browser with a registry key is judged by the registry and program folders alone; the
    // checks below are for other systems.
    return false;
  }
  if (!b.flatpak_app.empty()) {
    const std::string user_apps = c.places.home + "/.local/share/flatpak/app/" + b.flatpak_app;
    const std::string system_apps = "/var/lib/flatpak/app/" + b.flatpak_app;
    return c.world->Stat(user_apps).has_value() || c.world->Stat(system_apps).has_value();
  }
  for (const std::string& p : b.programs) {
    // A full path only has to exist, while a bare name must be found as a program on PATH.
    if (IsAbs(p) ? c.world->Stat(p).has_value() : c.world->LookPath(p).has_value()) return true;
  }
  // Last resort: a profile left in place counts as a sign of the browser.
  return c.world->Stat(b.profile_file).has_value();
}

Result<std::vector<const Browser*>> Selected(const std::vector<Browser>& known, const Options& o,
                                             const Context& c, bool every_one) {
  std::vector<const Browser*> out;
  if (!o.browsers.empty()) {
    // Names given by the user win over the other options and skip the IsInstalled check. Their
    // order is kept, and a name given twice appears twice.
    for (const std::string& name : o.browsers) {
      const Browser* b = FindBrowser(known, name);
      if (b == nullptr) {
        std::vector<std::string> names;
        for (const Browser& k : known) names.push_back(k.name);
        return Fail("unknown browser '" + name + "' (known here: " + JoinWith(names, " ") + ")");
      }
      out.push_back(b);
    }
    return out;
  }
  for (const Browser& b : known) {
    if (o.all_browsers || every_one || IsInstalled(b, c)) out.push_back(&b);
  }
  return out;
}

Result<std::string> FindHost(const Options& o, const Context& c) {
  if (!o.host.empty()) {
    if (c.world->IsExecutable(o.host)) {
      auto real = c.world->Resolve(c.Absolute(o.host));
      return real ? *real : c.Absolute(o.host);
    }
    // When only printing, the host may be absent, but a file that exists and can't be run is still
    // refused.
    if (o.print && !c.world->Stat(o.host)) return c.Absolute(o.host);
    return Fail("the host " + o.host + " is not a program this user may run");
  }
  std::vector<std::string> candidates;
  const char* name = c.sys->windows_paths ? "quenlow.exe" : "quenlow";
  // The program beside setup comes before the one on PATH; the first that can be run and resolved
  // wins, with its links replaced by the real path.
  if (!c.self_dir.empty()) candidates.push_back(Join({c.self_dir, name}));
  if (auto on_path = c.world->LookPath("quenlow")) candidates.push_back(*on_path);
  for (const std::string& candidate : candidates) {
    if (!c.world->IsExecutable(candidate)) continue;
    auto real = c.world->Resolve(c.Absolute(candidate));
    if (real) return *real;
  }
  return Fail("no quenlow program found beside quenlow-setup or on PATH: give --host=PATH");
}

std::string ManifestFile(const Browser& b, const Options& o) {
  // A folder given in the options beats the system folder, which beats the user's only for a
  // system-wide run. An empty result means there is no place for a manifest.
  std::string folder = !o.dir.empty() ? o.dir : o.system_wide ? b.system_folder : b.user_folder;
  if (folder.empty()) return "";
  return Join({folder, std::string(kHostName) + ".json"});
}

}  // namespace quenlow::setup
