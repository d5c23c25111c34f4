/*
 * Finds the browsers whose manifest differs from what setup would write now, and installs again
 * for just those. Repair settles the host, the settings and the choice of browsers first, and
 * returns before any install if one of them fails. Broken then looks at one browser at a time,
 * reading but not writing, and gives a reason or nothing. The browsers with a reason are handed to
 * Install, with the user's other options unchanged.
 */
#include "cmd/quenlow-setup/repair.h"

#include <algorithm>
#include <optional>

#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/install.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

// The manifest a browser of the options' scope reads, and its registry key's name on Windows.
std::string ManifestRead(const Browser& b, const Options& o, const Context& c, std::string& why) {
  // why is set only for a missing registry key. An empty result with an empty why means that the
  // browser has no folder in this scope, which Broken doesn't count as a fault.
  if (!c.sys->windows_paths) return ManifestFile(b, o);
  auto m = c.world->RegistryValue(o.system_wide ? Hive::kMachine : Hive::kUser, b.registry_key);
  if (!m) why = "no registry key names a manifest";
  return m.value_or("");
}

// Why the browser's manifest needs repair, when it does.
std::optional<std::string> Broken(const Browser& b, const Options& o, const Context& c,
                                  const std::string& host) {
  std::string why;
  const std::string file = ManifestRead(b, o, c, why);
  // This test comes before the one for an empty path, because a missing key gives an empty path
  // too.
  if (!why.empty()) return why;
  if (file.empty()) return std::nullopt;  // no folder in this scope
  auto text = c.world->ReadSmallFile(file);
  if (!text) return "no manifest at " + file;
  auto m = ParseManifest(*text, b.family, *c.sys);
  if (!m) return file + " is a manifest " + b.name + " refuses (" + m.error().message + ")";
  std::string named = m->path;
  // Only a Windows manifest gets here with a relative path. In C:\q\m.json the path quenlow.exe
  // stands for C:\q\quenlow.exe.
  if (!IsAbs(named, *c.sys))
    named = Join({Clean(Join({file, ".."}, *c.sys), *c.sys), named}, *c.sys);
  // Here the manifest names a launcher and the launcher starts the host, so both steps have to be
  // right.
  if (b.Launched()) {
    if (named != LauncherPath(b)) return file + " names " + named + ", not setup's launcher";
    auto launcher = c.world->ReadSmallFile(LauncherPath(b), 64 * 1024);
    const auto starts = launcher ? LaunchedHost(*launcher) : std::nullopt;
    // An empty starts is unequal to any host, so a launcher that is missing or not in setup's form
    // counts as broken.
    if (starts != host) {
      return "the launcher " + LauncherPath(b) + " starts " +
             starts.value_or("no host setup wrote") + ", not " + host;
    }
  } else if (named != host) {
    return file + " names " + named + ", not " + host;
  }
  const ChosenIds want = ChooseIds(b.family, o, c, {file});
  std::vector<std::string> have = m->ids, wanted = want.ids;
  // Copies are sorted, so the order of the ids doesn't matter but a repeated one does. The message
  // shows both lists in their own order.
  std::sort(have.begin(), have.end());
  std::sort(wanted.begin(), wanted.end());
  if (have != wanted) {
    return file + " allows " + (have.empty() ? "no extension" : JoinWith(m->ids, " ")) + ", not " +
           JoinWith(want.ids, " ") + " (from " + want.from + ")";
  }
  return std::nullopt;
}

}  // namespace

int Repair(const Options& o, const Context& c) {
  auto host = FindHost(o, c);
  if (!host) {
    c.Say("quenlow-setup: " + host.error().message);
    return 1;
  }
  if (auto settings = CheckSettings(o, c); !settings) {
    c.Say("quenlow-setup: " + settings.error().message +
          ": mend the file, or remove it; nothing was changed");
    return 1;
  }
  const std::vector<Browser> known = BrowsersHere(c, !o.system_wide, o.system_wide);
  auto selected = Selected(known, o, c, false);
  if (!selected) {
    c.Say("quenlow-setup: " + selected.error().message);
    return 2;
  }
  // The copy keeps the scope, the host, the ids and --print, so a repair with --print is only a
  // printed install.
  Options again = o;
  again.command = Command::kInstall;
  again.browsers.clear();
  again.all_browsers = false;
  std::vector<const Browser*> kept;
  for (const Browser* b : *selected) {
    auto why = Broken(*b, o, c, *host);
    if (!why) continue;
    c.Say("repairing " + b->name + ": " + *why);
    // A kept browser is installed by folder and family, not by name, so it can't join the list of
    // names.
    if (b->kept) {
      kept.push_back(b);
    } else {
      again.browsers.push_back(b->name);
    }
  }
  if (again.browsers.empty() && kept.empty()) {
    c.Say("Nothing to repair: every manifest names " + *host +
          " and allows the ids setup chooses. For the rest run quenlow-setup doctor.");
    return 0;
  }
  int status = 0;
  // Install takes an empty list to mean the browsers found, and would then rewrite manifests that
  // are right.
  if (!again.browsers.empty()) status = std::max(status, Install(again, c));
  for (const Browser* b : kept) {
    Options one = again;
    one.browsers.clear();
    one.family = std::string(FamilyName(b->family));
    one.dir = b->user_folder;
    // The highest status wins, and a failure for one browser doesn't stop the next.
    status = std::max(status, Install(one, c));
  }
  c.Say(
      "What setup can't mend itself (GnuPG, the pinentry, the store) quenlow-setup doctor names.");
  return status;
}

}  // namespace quenlow::setup
