/*
 * Runs the whole check in order and turns the findings into one report. It selects the browsers,
 * rebuilds the environment a desktop browser would have, and has CheckBrowser test each browser
 * with it. The first host that answers is then reused for the check of the store, together with
 * the GnuPG that was found. Most faults are recorded and the run goes on, so that one run can show
 * several.
 */
#include "cmd/quenlow-setup/doctor.h"

#include "base/text.h"
#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/doctor_browser.h"
#include "cmd/quenlow-setup/doctor_report.h"
#include "cmd/quenlow-setup/doctor_session.h"
#include "cmd/quenlow-setup/doctor_store.h"
#include "cmd/quenlow-setup/found.h"

namespace quenlow::setup {

int Doctor(const Options& o, const Context& c) {
  Report report(c);
  const std::vector<Browser> known = BrowsersHere(c, true, true);
  auto selected = Selected(known, o, c, false);
  // A bad choice of browsers ends the run with status 2 before anything is checked, and no summary
  // is printed.
  if (!selected) {
    c.Say("quenlow-setup: " + selected.error().message);
    return 2;
  }
  const std::vector<const Browser*>& installed = *selected;
  if (auto settings = CheckSettings(o, c); !settings) {
    report.Fix(settings.error().message +
               ": mend the file, or remove it (install stops at it, and the ids below are "
               "chosen as if it were not there)");
  }
  for (const char* snap : {"firefox", "chromium"}) {
    if (c.world->Stat(std::string("/snap/") + snap)) {
      report.Note(std::string(snap) +
                  " is a Snap: it starts native hosts only through the desktop "
                  "portal (xdg-desktop-portal 1.18 or later) and reads the manifest from your home "
                  "folder; if it can't, use the browser from your system's packages");
    }
  }
  // From here on, what runs has what a browser started from the desktop has.
  const std::optional<Variables> desktop = DesktopEnvironment(c);
  const std::string desktop_path = DesktopPath(c, desktop);
  Variables env = DesktopRunEnvironment(c, desktop);
  // CheckBrowser and CheckStore both work in this folder, so without it the run ends here, with
  // the summary of what was found so far.
  auto work = c.world->MakeTempFolder();
  if (!work) {
    report.Fix("can't make a folder for the doctor's own files: " + work.error().message);
    return report.Finish();
  }
  // The host setup would put in place: what a Flatpak launcher must start.
  std::optional<std::string> setup_host;
  if (auto found = FindHost(o, c)) setup_host = *found;
  std::optional<std::string> host;
  // Both arrays are indexed by the value of Family: kChromium is 0 and kFirefox is 1. A further
  // family needs longer arrays and a place in the loop that reports them.
  bool test_ids[2] = {false, false};
  std::string test_list[2];
  if (installed.empty()) {
    report.Fix("no browser found: install one, or name yours with --browsers=NAME");
  }
  for (const Browser* b : installed) {
    ChosenIds ids;
    auto answered = CheckBrowser(*b, c, report, *work, setup_host, ids, env);
    if (answered && !host) host = answered;
    if (ids.test) {
      test_ids[static_cast<int>(b->family)] = true;
      // Overwriting is harmless: test is set only when the ids equal the family's test list, so
      // each browser of a family stores the same text.
      test_list[static_cast<int>(b->family)] = JoinWith(ids.ids, " ");
    }
  }
  // Reported once for each family, after the loop, so that three Chromium browsers with test ids
  // give one FIX and not three.
  for (Family f : {Family::kChromium, Family::kFirefox}) {
    if (!test_ids[static_cast<int>(f)]) continue;
    const std::string name(FamilyName(f));
    report.Fix("the " + name + " browsers allow only the test extension (" +
               test_list[static_cast<int>(f)] +
               "): the real extension gets \"Access to the specified native messaging host is "
               "forbidden\": run quenlow-setup install --" +
               name + "-id=ID");
  }
  // When no browser's host answered, the store is checked through the host setup would install.
  // That may be unset too, so CheckStore takes an optional.
  if (!host) host = setup_host;
  auto gpg = c.world->FindGpg(env);
  if (gpg) {
    auto where = c.world->LookPath(*gpg, desktop_path);
    report.Ok("GnuPG, found as the host finds it on the PATH a desktop browser has (" +
              desktop_path + "): " + (where ? *where : *gpg));
  } else {
    report.Fix("no working gpg2 or gpg in " + desktop_path + ": install GnuPG there (" +
               (c.sys->windows_paths ? "Gpg4win" : "apt install gnupg; brew install gnupg") +
               "); a browser started from the desktop doesn't see your shell's PATH");
  }
  const bool home_exists = CheckGnupgHome(c, desktop, report, env);
  // Without its home GnuPG holds no key: one FIX says so, not one more for each entry.
  CheckStore(o, c, gpg && home_exists ? *gpg : "", host, desktop, env, report, *work);
  (void)c.world->RemoveEmptyFolder(*work);
  return report.Finish();
}

}  // namespace quenlow::setup
