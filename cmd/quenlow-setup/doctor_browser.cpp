/*
 * Follows one browser's path from its manifest to the host and asks that host a real question. It
 * finds and parses the manifest, works out the host's path, and checks that the browser could
 * start it and that the expected ids are allowed. Only then does it send a search over a tiny
 * store and compare the answer with the exact expected text. Faults that make the later steps
 * pointless are reported and end the check with no value; problems with a Flatpak permission or
 * the proxy service are reported and the check goes on.
 */
#include "cmd/quenlow-setup/doctor_browser.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

/// How long the host may take to answer a search.
constexpr std::chrono::milliseconds kSearchLimit{10000};

}  // namespace

std::optional<std::string> CheckBrowser(const Browser& b, const Context& c, Report& report,
                                        const std::string& work,
                                        const std::optional<std::string>& setup_host,
                                        ChosenIds& want, const Variables& env) {
  const std::string name(kHostName);
  // Fresh options: the ids expected below come from settings files, the manifest or the defaults,
  // not from the doctor's own command line.
  Options user;
  // A kept browser is one setup doesn't know by name, so the advice must repeat its family and
  // folder.
  const std::string reinstall =
      b.kept ? "run quenlow-setup install --family=" + std::string(FamilyName(b.family)) +
                   " --dir=" + b.user_folder
             : "run quenlow-setup install --browsers=" + b.name;
  std::string file;
  if (c.sys->windows_paths) {
    // The key of the user, then the machine's, as the browsers look.
    auto m = c.world->RegistryValue(Hive::kUser, b.registry_key);
    if (!m) m = c.world->RegistryValue(Hive::kMachine, b.registry_key);
    if (!m) {
      // The ids are filled in even though the check fails, because Doctor reads them afterwards to
      // see whether they are the test extension's.
      want = ChooseIds(b.family, user, c, {});
      report.Fix(b.name + ": no registry key HKCU\\" + b.registry_key +
                 " names a manifest: " + reinstall);
      return std::nullopt;
    }
    file = *m;
  } else {
    file = ManifestFile(b, user);
    // The user's manifest comes first. If neither file exists, file keeps the user's path, which
    // the FIX below then names.
    if (!c.world->Stat(file) && !b.system_folder.empty()) {
      const std::string sys = Join({b.system_folder, name + ".json"});
      if (c.world->Stat(sys)) file = sys;
    }
  }
  // The manifest itself is among the sources. With no ids in the user's settings, its own ids are
  // chosen and the comparison further down finds nothing missing; with ids there, a manifest that
  // lacks them is caught.
  want = ChooseIds(b.family, user, c, {file});
  auto text = c.world->ReadSmallFile(file);
  if (!text) {
    report.Fix(b.name + ": no manifest at " + file + ": " + reinstall);
    return std::nullopt;
  }
  auto m = ParseManifest(*text, b.family, *c.sys);
  if (!m) {
    report.Fix(b.name + ": " + file + " is a manifest " + b.name +
               " refuses: " + m.error().message + ": " + reinstall);
    return std::nullopt;
  }
  std::string host = m->path;
  // A relative path counts from the manifest's folder: C:\q\m.json naming host.exe gives
  // C:\q\host.exe.
  if (!IsAbs(host, *c.sys)) host = Join({Clean(Join({file, ".."}, *c.sys), *c.sys), host}, *c.sys);
  const bool flatpak = b.Launched();
  if (!b.proxy_service.empty()) {
    const auto service = FindProxyService(c);
    if (auto problem = service ? ProxyServiceProblem(c, *service) : std::nullopt) {
      report.Fix(b.name + ": " + *problem);
    }
  }
  if (flatpak) {
    // The launcher lives in the app's own folder, which the sandboxed app can write: it is read,
    // never run, and the host it must name is the one setup chooses, which is asked directly.
    auto launcher = c.world->ReadSmallFile(m->path, 64 * 1024);
    const auto named = launcher ? LaunchedHost(*launcher) : std::nullopt;
    // Both must hold: the manifest names the very path setup uses for this app's launcher, and the
    // text there yields a host.
    if (m->path != LauncherPath(b) || !named) {
      report.Fix(b.name + ": the manifest names " + m->path +
                 ", which is not a launcher written by quenlow-setup: " + reinstall);
      return std::nullopt;
    }
    // When setup finds no host there is nothing to compare with, so the advice also asks for
    // --host=PATH.
    if (!setup_host || *named != *setup_host) {
      report.Fix(b.name + ": the launcher " + m->path + " starts " + *named + ", not " +
                 setup_host.value_or("the host quenlow-setup finds") + ": " + reinstall +
                 (setup_host ? "" : " --host=PATH"));
      return std::nullopt;
    }
    host = *setup_host;
    // This doesn't end the check: the host is run directly below, so its answer is still worth
    // having.
    if (!FlatpakMaySpawn(c, b.flatpak_app)) {
      report.Fix(b.name +
                 ": the Flatpak app may not start programs outside its sandbox: run "
                 "flatpak override --user --talk-name=org.freedesktop.Flatpak " +
                 b.flatpak_app);
    }
  }
  if (!c.world->IsExecutable(host)) {
    report.Fix(b.name + ": the manifest points at " + host +
               ", which is not an executable program: " + reinstall + " --host=PATH");
    return std::nullopt;
  }

  // What a Snap starts runs inside its confinement: the system's folders there are the snap's
  // own, and the hidden folders of the home folder are hidden from it.
  if (b.snap) {
    // The closing slash keeps /home/user2 from passing as part of /home/user.
    const std::string home = c.places.home + "/";
    const bool in_home = host.starts_with(home);
    // The search starts at the slash that ends the home folder. For /home/u/ that is index 7, so
    // /home/u/.local/bin/q matches there and /home/u/bin/.x/q matches at 11, while /home/u/bin/q
    // has no match. A dot folder above the home folder is not counted.
    const bool hidden = in_home && host.find("/.", home.size() - 1) != std::string::npos;
    if (!in_home || hidden) {
      report.Fix(b.name + ": the manifest names " + host +
                 ", which the host would have to be run from inside the snap's confinement, "
                 "where " +
                 (in_home ? "the hidden folders of your home are not there"
                          : "the system's folders are the snap's own") +
                 ": put quenlow in a folder of your home that is not hidden (such as ~/bin) and "
                 "run quenlow-setup install --browsers=" +
                 b.name + " --host=PATH, or use a Chromium from your system's packages");
      return std::nullopt;
    }
  }
  std::vector<std::string> missing;
  for (const std::string& id : want.ids) {
    // Checked one way: ids the manifest allows beyond the expected ones are not reported.
    if (std::find(m->ids.begin(), m->ids.end(), id) == m->ids.end()) missing.push_back(id);
  }
  if (!missing.empty()) {
    report.Fix(b.name + ": the manifest does not allow " + JoinWith(missing, ", ") + " (from " +
               want.from + "): " + reinstall);
    return std::nullopt;
  }
  // Reached when no ids were expected either, so nothing was missing. It also guards the call to
  // front() below, which needs at least one id.
  if (m->ids.empty()) {
    report.Fix(b.name + ": the manifest allows no extension: " + reinstall + " --" +
               std::string(FamilyName(b.family)) + "-id=ID");
    return std::nullopt;
  }
  // The host asked for the entries of a small store of the doctor's own.
  const std::string store = Join({work, "store"});
  const std::string site = Join({store, "example.com"});
  (void)c.world->MakeFolders(site);
  (void)c.world->WriteFile(Join({site, "doctor.gpg"}), "");
  // The extra braces around the name and path make customStores an array holding one object.
  nlohmann::json request = {{"action", "match_domain"},
                            {"domain", "example.com"},
                            {"settings", {{"customStores", {{{"name", "t"}, {"path", store}}}}}}};
  // The store is removed right after the answer, before it is judged, so that no return below
  // leaves it behind. The file goes first, then the folders from the inside out, as each must be
  // empty.
  Answer a =
      Ask(c, host, b.family, file, m->ids.front(), JsonText(request), kSearchLimit, work, env);
  (void)c.world->RemoveFile(Join({site, "doctor.gpg"}));
  (void)c.world->RemoveEmptyFolder(site);
  (void)c.world->RemoveEmptyFolder(store);
  if (!a.ok) {
    report.Fix(b.name + ": " + host + " (from " + file + ") did not answer: " + a.why +
               ": reinstall it");
    return std::nullopt;
  }
  // An entry is the store's name, a colon, and its path in the store without .gpg. With / as
  // separator that is t:example.com/doctor, and the answer must be an array of just this string.
  const std::string expected =
      JsonText(nlohmann::json::array({std::string("t:example.com") + c.sys->separator + "doctor"}));
  if (a.payload != expected) {
    report.Fix(b.name + ": " + host + " (from " + file + ") answered " + a.payload +
               " instead of " + expected + ": reinstall it");
    return std::nullopt;
  }
  // The line says what a direct run of the host could not show for this kind of browser.
  report.Ok(b.name + ": " + file + " -> " + host + " answers" +
            (flatpak ? " (the launcher was read, not run: whether the app may start it shows "
                       "only in the browser)"
             : !b.proxy_service.empty()
                 ? " (asked directly, not through the native-messaging proxy service: whether the "
                   "app may use the service shows only in the browser)"
             : b.snap ? " (asked outside the snap's confinement: whether GnuPG and your store "
                        "can be reached from inside it shows only in the browser)"
                      : ""));
  return host;
}

}  // namespace quenlow::setup
