#include "cmd/quenlow-setup/doctor.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/path.h"
#include "base/text.h"
#include "base/wipe.h"
#include "cmd/quenlow-setup/flatpak.h"
#include "cmd/quenlow-setup/manifest.h"
#include "host/frame.h"
#include "login/gpg.h"
#include "login/recipients.h"
#include "pass/config.h"
#include "pass/disk.h"
#include "platform/change.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace quenlow::setup {
namespace {

// j as compact JSON; bytes of a name that are not UTF-8 become U+FFFD, which the host reads back
// as the name they came from.
std::string JsonText(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// How long the host may take to answer a search, and a decryption (which may wait for a
/// passphrase window).
constexpr std::chrono::milliseconds kSearchLimit{10000};
constexpr std::chrono::milliseconds kDecryptLimit{60000};
/// The entries whose recipients are read, at most; and the most of each that is read (the
/// session key packets come first, a few hundred bytes for each recipient).
constexpr std::size_t kMaxEntries = 100000;
constexpr std::size_t kEntryHead = 64 * 1024;

// Environment variables by name.
using Variables = std::map<std::string, std::string>;

class Report {
 public:
  explicit Report(const Context& c) : c_(c) {}
  void Ok(const std::string& s) { c_.Say("ok    " + s); }
  void Fix(const std::string& s) {
    c_.Say("FIX   " + s);
    ++problems_;
  }
  void Note(const std::string& s) { c_.Say("note  " + s); }
  int Finish() {
    if (problems_ == 0) {
      c_.Say("Everything looks right.");
      return 0;
    }
    c_.Say(std::to_string(problems_) + (problems_ == 1 ? " thing" : " things") + " to fix.");
    return 1;
  }

 private:
  const Context& c_;
  int problems_ = 0;
};

// The PATH a browser started from the desktop has, not the one of a shell: the session's own
// when its service manager says, else the system's default.
std::string DesktopPath(const System& sys, const std::optional<Variables>& desktop) {
  // On Windows a browser has the user's own environment.
  if (sys.windows_paths) return platform::GetEnv("PATH").value_or("");
  if (desktop) {
    if (auto it = desktop->find("PATH"); it != desktop->end() && !it->second.empty()) {
      return it->second;
    }
  }
  return std::string(sys.desktop_path);
}

std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t nl = text.rfind('\n');
  return std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

// Asks the host at host what a browser of the family asks, with the request's frame as its
// standard input. The reply's payload, or why there is none.
struct Answer {
  bool ok = false;
  std::string payload;  // when ok
  std::string why;      // otherwise
  bool timed_out = false;
};

Answer Ask(const std::string& host, Family family, const std::string& manifest,
           const std::string& id, const std::string& request, std::chrono::milliseconds limit,
           const std::string& work) {
  Answer a;
  const std::string input = Join({work, "request"});
  if (auto w = platform::WriteFileReplacing(input, host::Frame(request), 0600); !w) {
    a.why = w.error().message;
    return a;
  }
  // The arguments a browser gives: the extension's origin (Chromium), or the manifest and the
  // add-on id (Firefox).
  std::vector<std::string> args;
  if (family == Family::kChromium) {
    args = {"chrome-extension://" + id + "/"};
  } else {
    args = {manifest, id};
  }
  Ran r = Run(host, args, input, limit);
  (void)platform::RemoveFile(input);
  a.timed_out = r.timed_out;
  if (!r.error.empty()) {
    a.why = r.error;
  } else if (r.out.size() < 4) {
    a.why =
        "no reply (" + r.status->Describe() + (r.err.empty() ? "" : ": " + LastLine(r.err)) + ")";
  } else {
    const std::uint32_t n = host::DecodeFrameLength(std::string_view(r.out).substr(0, 4));
    if (r.out.size() - 4 < n) {
      a.why = "a reply cut short";
    } else {
      a.ok = true;
      a.payload = r.out.substr(4, n);
      while (!a.payload.empty() && a.payload.back() == '\n') a.payload.pop_back();
    }
  }
  Wipe(r.out);
  return a;
}

// Checks the browser's manifest and asks its host a search; the host it names when it answers.
// want gets the ids the settings ask for, which the manifest in place keeps when there are none.
std::optional<std::string> CheckBrowser(const Browser& b, const Context& c, Report& report,
                                        const std::string& work,
                                        const std::optional<std::string>& setup_host,
                                        ChosenIds& want) {
  const std::string name(kHostName);
  Options user;
  const std::string reinstall = "run quenlow-setup install --browsers=" + b.name;
  std::string file;
  if (c.sys->windows_paths) {
    // The key of the user, then the machine's, as the browsers look.
    auto m = platform::GetRegistryDefault(platform::RegistryRoot::kCurrentUser, b.registry_key);
    if (!m) m = platform::GetRegistryDefault(platform::RegistryRoot::kLocalMachine, b.registry_key);
    if (!m) {
      want = ChooseIds(b.family, user, c, {});
      report.Fix(b.name + ": no registry key HKCU\\" + b.registry_key +
                 " names a manifest: " + reinstall);
      return std::nullopt;
    }
    file = *m;
  } else {
    file = ManifestFile(b, user);
    if (!platform::Stat(file) && !b.system_folder.empty()) {
      const std::string sys = Join({b.system_folder, name + ".json"});
      if (platform::Stat(sys)) file = sys;
    }
  }
  want = ChooseIds(b.family, user, c, {file});
  auto text = ReadSmallFile(file);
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
  if (!IsAbs(host, *c.sys)) host = Join({Clean(Join({file, ".."}, *c.sys), *c.sys), host}, *c.sys);
  const bool flatpak = !b.flatpak_app.empty();
  if (flatpak) {
    // The launcher lives in the app's own folder, which the sandboxed app can write: it is read,
    // never run, and the host it must name is the one setup chooses, which is asked directly.
    auto launcher = ReadSmallFile(m->path, 64 * 1024);
    const auto named = launcher ? LaunchedHost(*launcher) : std::nullopt;
    if (m->path != LauncherPath(b) || !named) {
      report.Fix(b.name + ": the manifest names " + m->path +
                 ", which is not a launcher written by quenlow-setup: " + reinstall);
      return std::nullopt;
    }
    if (!setup_host || *named != *setup_host) {
      report.Fix(b.name + ": the launcher " + m->path + " starts " + *named + ", not " +
                 setup_host.value_or("the host quenlow-setup finds") + ": " + reinstall +
                 (setup_host ? "" : " --host=PATH"));
      return std::nullopt;
    }
    host = *setup_host;
    if (!FlatpakMaySpawn(c, b.flatpak_app)) {
      report.Fix(b.name +
                 ": the Flatpak app may not start programs outside its sandbox: run "
                 "flatpak override --user --talk-name=org.freedesktop.Flatpak " +
                 b.flatpak_app);
    }
  }
  if (!platform::IsExecutableFile(host)) {
    report.Fix(b.name + ": the manifest points at " + host +
               ", which is not an executable program: " + reinstall + " --host=PATH");
    return std::nullopt;
  }

  std::vector<std::string> missing;
  for (const std::string& id : want.ids) {
    if (std::find(m->ids.begin(), m->ids.end(), id) == m->ids.end()) missing.push_back(id);
  }
  if (!missing.empty()) {
    report.Fix(b.name + ": the manifest does not allow " + JoinWith(missing, ", ") + " (from " +
               want.from + "): " + reinstall);
    return std::nullopt;
  }
  if (m->ids.empty()) {
    report.Fix(b.name +
               ": the manifest allows no extension: run quenlow-setup install --browsers=" +
               b.name + " --" + std::string(FamilyName(b.family)) + "-id=ID");
    return std::nullopt;
  }
  // The host asked for the entries of a small store of the doctor's own.
  const std::string store = Join({work, "store"});
  const std::string site = Join({store, "example.com"});
  (void)platform::MakeDirectories(site);
  (void)platform::WriteFileReplacing(Join({site, "doctor.gpg"}), "");
  nlohmann::json request = {{"action", "match_domain"},
                            {"domain", "example.com"},
                            {"settings", {{"customStores", {{{"name", "t"}, {"path", store}}}}}}};
  Answer a = Ask(host, b.family, file, m->ids.front(), JsonText(request), kSearchLimit, work);
  (void)platform::RemoveFile(Join({site, "doctor.gpg"}));
  (void)platform::RemoveEmptyDirectory(site);
  (void)platform::RemoveEmptyDirectory(store);
  if (!a.ok) {
    report.Fix(b.name + ": " + host + " (from " + file + ") did not answer: " + a.why +
               ": reinstall it");
    return std::nullopt;
  }
  const std::string expected =
      JsonText(nlohmann::json::array({std::string("t:example.com") + c.sys->separator + "doctor"}));
  if (a.payload != expected) {
    report.Fix(b.name + ": " + host + " (from " + file + ") answered " + a.payload +
               " instead of " + expected + ": reinstall it");
    return std::nullopt;
  }
  report.Ok(b.name + ": " + file + " -> " + host + " answers" +
            (flatpak ? " (the launcher was read, not run: whether the app may start it shows "
                       "only in the browser)"
                     : ""));
  return host;
}

// The variables of the desktop session, as its service manager keeps them, when it can be asked.
std::optional<Variables> DesktopEnvironment(const System& sys) {
  Variables env;
  if (sys.windows_paths) return std::nullopt;
  if (sys.desktop == System::Desktop::kMacOS) {
    // launchd's own variables are what applications started from the Dock get.
    for (const char* name : {"PASSWORD_STORE_DIR", "GNUPGHOME"}) {
      Ran r = Run("launchctl", {"getenv", name}, "", std::chrono::milliseconds(5000));
      if (!r.Succeeded()) return std::nullopt;
      std::string v = LastLine(r.out);
      if (!v.empty()) env[name] = v;
    }
    return env;
  }
  Ran r = Run("systemctl", {"--user", "show-environment"}, "", std::chrono::milliseconds(5000));
  if (!r.Succeeded()) return std::nullopt;
  for (std::string_view line : Lines(r.out)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) env[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return env;
}

// The agent's pinentry: the last pinentry-program of gpg-agent.conf, else the system's.
void CheckPinentry(const std::string& gnupghome, Report& report) {
  std::string pinentry, from;
  const std::string conf = gnupghome + "/gpg-agent.conf";
  if (auto text = ReadSmallFile(conf)) {
    constexpr std::string_view kKey = "pinentry-program";
    for (std::string_view line : Lines(*text)) {
      line = Trim(line);
      if (line.starts_with(kKey) && line.size() > kKey.size() &&
          (line[kKey.size()] == ' ' || line[kKey.size()] == '\t')) {
        pinentry = std::string(Trim(line.substr(kKey.size())));
        from = conf;
      }
    }
  }
  if (pinentry.empty()) {
    if (auto p = platform::LookPath("pinentry")) {
      pinentry = *p;
      from = "the system's default";
    }
  }
  if (pinentry.empty()) {
    report.Fix(
        "no pinentry found: install one with a window (apt install pinentry-gnome3, or "
        "pinentry-qt; brew install pinentry-mac) so that GnuPG can ask for your passphrase");
    return;
  }
  auto real = platform::EvalSymlinks(pinentry);
  if (!real || !platform::IsExecutableFile(*real)) {
    report.Fix("the agent's pinentry " + pinentry + " (" + from +
               ") does not exist: install it, or "
               "fix pinentry-program in " +
               conf + ", then run gpgconf --kill gpg-agent");
    return;
  }
  const std::string base = Base(*real);
  if (base.find("curses") != std::string::npos || base.find("tty") != std::string::npos) {
    report.Fix("the agent's pinentry is " + *real + " (" + from +
               "), which needs a terminal a "
               "browser doesn't have: install pinentry-gnome3, set pinentry-program "
               "/usr/bin/pinentry-gnome3 in " +
               conf + ", then run gpgconf --kill gpg-agent");
    return;
  }
  report.Ok("pinentry: " + *real + " (" + from + ")");
}

// The secret keys' ids (of every key and subkey), as gpg lists them.
std::set<std::string> SecretKeyIds(const std::string& gpg) {
  std::set<std::string> ids;
  Ran r = Run(gpg, {"--batch", "--with-colons", "--list-secret-keys"}, "",
              std::chrono::milliseconds(30000));
  // "sec:u:255:22:KEYID:..." and "ssb:...": the key id is the fifth field.
  for (std::string_view line : Lines(r.out)) {
    if (!line.starts_with("sec:") && !line.starts_with("ssb:")) continue;
    for (int field = 0; field < 4 && !line.empty(); ++field) {
      const std::size_t colon = line.find(':');
      line = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    }
    std::string id(line.substr(0, line.find(':')));
    if (id.empty()) continue;
    for (char& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ids.insert(id);
  }
  return ids;
}

// The store's entries as the host lists them: the same walk (dot folders included, links
// followed within the same rules and budget), in byte order, at most kMaxEntries of them.
struct StoreEntries {
  std::string root;                // the store's folder, resolved as the host resolves it
  std::vector<std::string> files;  // each entry's file, below root
  std::size_t total = 0;           // every entry the walk found
  std::size_t ways_left_out = 0;   // ways into folders reached again that it did not walk
};

Result<StoreEntries> ListEntries(const std::string& store, const System& sys) {
  auto resolved = pass::ResolveStores({{"doctor", store}}, sys);
  if (!resolved) return Fail(resolved.error());
  pass::DiskStore disk(*resolved, sys);
  const pass::ListBudget budget{kMaxEntries, [](std::string_view) -> std::size_t { return 1; }};
  auto listing = disk.MatchDomain("", budget);
  if (!listing) return Fail(listing.error());
  for (std::string& id : listing->entries) {  // made each entry's file in place
    id.erase(0, id.find(':') + 1);
    id += ".gpg";
  }
  return StoreEntries{resolved->front().path, std::move(listing->entries), listing->total,
                      listing->ways_left_out};
}

// Entries that links lead out of their store: each is named by the store, but is a file
// elsewhere, and when that is in another of the user's stores, whoever can write this one
// chose which of the user's passwords an innocent-looking name gives.
void CheckLinksOut(const StoreEntries& listed, const std::string& store, const Context& c,
                   const std::optional<Variables>& desktop, Report& report) {
  const auto root = platform::EvalSymlinks(listed.root);
  if (!root) return;
  const auto inside = [](const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
  };
  // The user's own stores, as a browser started from the desktop finds the default one.
  std::vector<std::string> mine;
  std::optional<std::string> named = platform::GetEnv("PASSWORD_STORE_DIR");
  if (desktop) {
    auto it = desktop->find("PASSWORD_STORE_DIR");
    named = it == desktop->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  for (const std::string& path : {named.value_or(""), c.places.home + "/.password-store"}) {
    if (path.empty()) continue;
    auto real = platform::EvalSymlinks(path);
    if (real && !inside(*root, *real) && !inside(*real, *root)) mine.push_back(*real);
  }
  std::map<std::string, std::string> folders;  // each entry's folder, resolved, once
  std::vector<std::string> out, into_mine;
  std::string first_target;
  for (const std::string& e : listed.files) {
    const std::string path = Join({listed.root, e}, *c.sys);
    std::optional<std::string> real;
    if (auto l = platform::Lstat(path); l && l->type == platform::EntryType::kSymlink) {
      if (auto r = platform::EvalSymlinks(path)) real = *r;
    } else {
      const std::string dir = Clean(Join({path, ".."}, *c.sys), *c.sys);
      auto [it, added] = folders.try_emplace(dir);
      if (added) {
        auto r = platform::EvalSymlinks(dir);
        it->second = r ? *r : dir;
      }
      real = Join({it->second, Base(path, *c.sys)}, *c.sys);
    }
    if (!real || inside(*real, *root)) continue;
    const bool theirs = std::any_of(mine.begin(), mine.end(),
                                    [&](const std::string& m) { return inside(*real, m); });
    (theirs ? into_mine : out).push_back(e + " -> " + *real);
  }
  if (!into_mine.empty()) {
    report.Fix(std::to_string(into_mine.size()) + " entries of " + store +
               " are links into another store of yours, first " + into_mine.front() +
               ": whoever can write " + store +
               " chose which of your passwords such a name gives; remove those links unless you "
               "made them");
  }
  if (!out.empty()) {
    report.Note(std::to_string(out.size()) + " entries of " + store +
                " lead out of it through links, first " + out.front() +
                ": the host decrypts them under the store's name");
  }
}

void CheckStore(const Options& o, const Context& c, const std::string& gpg,
                const std::optional<std::string>& host, const std::optional<Variables>& desktop,
                Report& report, const std::string& work) {
  // The store, found as the host finds it.
  std::string store = o.store;
  if (store.empty()) {
    auto d = pass::DefaultStorePath(*c.sys);
    if (!d) {
      report.Fix("the default store can't be found: " + d.error().message);
      return;
    }
    store = *d;
    // A store variable of this shell only: a browser started from the desktop uses another store.
    if (auto mine = platform::GetEnv("PASSWORD_STORE_DIR"); mine && !mine->empty()) {
      if (!desktop) {
        report.Note("PASSWORD_STORE_DIR is set here (" + *mine +
                    "); a browser started from the "
                    "desktop sees it only if your desktop session sets it too");
      } else if (auto it = desktop->find("PASSWORD_STORE_DIR");
                 it == desktop->end() || it->second != *mine) {
        report.Fix("PASSWORD_STORE_DIR=" + *mine +
                   " is set in this shell only: a browser started "
                   "from the desktop looks in " +
                   (it == desktop->end() ? c.places.home + "/.password-store" : it->second) +
                   ". Set it for your session (a line PASSWORD_STORE_DIR=" + *mine + " in " +
                   c.places.config_home +
                   "/environment.d/quenlow.conf, then log in again), or "
                   "name the store in the extension's settings");
      }
    }
  }
  if (!IsAbs(store) && !store.starts_with("~/")) {
    report.Note("the store path " + store +
                " is relative: the host takes it from the folder the "
                "browser starts it in, which is seldom the one you mean; give a full path");
  }
  // "~/" and $VARIABLES as the host expands them.
  if (auto expanded = pass::ExpandStorePath(store, *c.sys)) store = *expanded;
  auto info = platform::Stat(store);
  if (!info || info->type != platform::EntryType::kDirectory) {
    report.Fix("no password store at " + store +
               ": create one with 'pass init KEY-ID', set "
               "PASSWORD_STORE_DIR, or check another with --store=PATH");
    return;
  }
  if (!platform::Stat(store + "/.gpg-id")) {
    report.Note(store +
                " has no .gpg-id: the host doesn't need one, but pass does to add entries "
                "('pass init KEY-ID')");
  }
  auto listed = ListEntries(store, *c.sys);
  if (!listed) {
    report.Fix("the entries of " + store +
               " can't be listed as the host lists them: " + listed.error().message);
    return;
  }
  const std::vector<std::string>& entries = listed->files;
  CheckLinksOut(*listed, store, c, desktop, report);
  if (listed->ways_left_out > 0) {
    report.Note(store + " reaches folders again through links by more ways than the host walks (" +
                std::to_string(listed->ways_left_out) +
                " left out): its entries are all listed, but not under every path");
  }
  if (entries.empty()) {
    report.Note(store + " holds no entries yet: nothing to decrypt ('pass insert NAME' adds one)");
    return;
  }
  if (gpg.empty()) return;
  // Every entry's recipients against the secret keys.
  const std::set<std::string> secret = SecretKeyIds(gpg);
  std::map<std::string, std::vector<std::string>> foreign;  // recipients -> entries
  std::vector<std::string> broken, hidden;
  std::string readable;  // the first entry encrypted to a key held here
  for (const std::string& e : entries) {
    auto head = ReadHead(Join({listed->root, e}, *c.sys), kEntryHead);
    if (!head) {
      broken.push_back(e + " (" + head.error().message + ")");
      continue;
    }
    auto r = login::ReadRecipients(*head);
    if (!r) {
      broken.push_back(e + " (" + r.error().message + ")");
      continue;
    }
    bool mine = false;
    for (const std::string& id : r->key_ids) mine = mine || secret.count(id) > 0;
    if (mine) {
      if (readable.empty()) readable = e;
    } else if (r->hidden) {
      hidden.push_back(e);  // may be yours: the trial decryption tells
    } else {
      foreign[JoinWith(r->key_ids, " ")].push_back(e);
    }
  }
  if (listed->total > entries.size()) {
    report.Note("read the recipients of the first " + std::to_string(entries.size()) +
                " entries only: the store holds " + std::to_string(listed->total));
  }
  // An entry decrypted the way a browser has it done: by the host, without a terminal.
  const auto decrypt = [&](const std::string& entry) {
    nlohmann::json request = {
        {"action", "get"},
        {"entry", "doctor:" + entry.substr(0, entry.size() - 4)},
        {"settings", {{"customStores", {{{"name", "doctor"}, {"path", store}}}}}}};
    Answer a = Ask(*host, Family::kChromium, "", std::string(32, 'a'), JsonText(request),
                   kDecryptLimit, work);
    const bool decrypted = a.ok && !a.payload.empty() && a.payload.front() == '{';
    if (decrypted) Wipe(a.payload);  // the login: nothing of it is shown
    return std::pair<Answer, bool>(std::move(a), decrypted);
  };
  if (!broken.empty()) {
    // Advice that removes an entry only where the host can't decrypt it either.
    const std::string first = broken.front().substr(0, broken.front().find(" ("));
    if (host && decrypt(first).second) {
      report.Note(std::to_string(broken.size()) + " of " + std::to_string(entries.size()) +
                  " entries are in a form the doctor can't read the recipients of, first " +
                  broken.front() + "; the host decrypts " + first + ", so they need nothing");
    } else {
      report.Fix(std::to_string(broken.size()) + " of " + std::to_string(entries.size()) +
                 " entries can't be read as encrypted entries, first " + broken.front() +
                 (host ? ", which the host can't decrypt either" : "") +
                 ": restore them from a backup, or remove them (pass rm NAME)");
    }
  }
  for (const auto& [keys, list] : foreign) {
    report.Fix(std::to_string(list.size()) + (list.size() == 1 ? " entry" : " entries") +
               " (first " + list.front() + ") " + (list.size() == 1 ? "is" : "are") +
               " encrypted only to " + keys +
               ", no secret key of yours: import that secret key "
               "if it is yours (gpg --import KEY-FILE), or have its owner re-encrypt them to "
               "your key as well");
  }
  if (!hidden.empty()) {
    report.Note(std::to_string(hidden.size()) + " entries (first " + hidden.front() +
                ") hide their recipients: whether you hold their key shows only when decrypting");
  }
  if (!readable.empty() && foreign.empty() && broken.empty()) {
    report.Ok("every entry of " + store + " is encrypted to a secret key of yours (" +
              std::to_string(entries.size()) + " read)");
  }
  // One entry decrypted the way a browser has it done.
  const std::string entry = !readable.empty() ? readable : !hidden.empty() ? hidden.front() : "";
  if (entry.empty() || !host) return;
  const std::string path = store + "/" + entry;
  auto [a, decrypted] = decrypt(entry);
  if (decrypted) {
    report.Ok("decrypted " + path + " as a browser would (through " + *host +
              ", no terminal, the desktop PATH)");
    return;
  }
  std::string said = a.why;
  if (a.ok) {
    auto j = nlohmann::json::parse(a.payload, nullptr, false);
    said = j.is_string() ? j.get<std::string>() : a.payload;
  }
  const std::string window =
      "install a pinentry with a window (pinentry-gnome3, pinentry-qt or pinentry-mac), set "
      "pinentry-program in gpg-agent.conf, then run gpgconf --kill gpg-agent";
  if (a.timed_out) {
    report.Fix(
        "decrypting " + path + " waited over " + std::to_string(kDecryptLimit.count() / 1000) +
        " s without a terminal: the agent asks for the passphrase where nobody can answer; " +
        window);
  } else if (!readable.empty()) {
    report.Fix("you hold the key of " + path + ", but decrypting it as a browser would failed (" +
               LastLine(said) + "): if GnuPG could not ask for the passphrase, " + window);
  } else {
    report.Fix("decrypting " + path + " as a browser would failed: " + LastLine(said));
  }
}

}  // namespace

int Doctor(const Options& o, const Context& c) {
  Report report(c);
  const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
  auto selected = Selected(known, o, c, false);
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
    if (platform::Stat(std::string("/snap/") + snap)) {
      report.Note(std::string(snap) +
                  " is a Snap: it starts native hosts only through the desktop "
                  "portal (xdg-desktop-portal 1.18 or later) and reads the manifest from your home "
                  "folder; if it can't, use the browser from your system's packages");
    }
  }
  // From here on, what runs has what a browser started from the desktop has.
  const std::optional<Variables> desktop = DesktopEnvironment(*c.sys);
  const std::string desktop_path = DesktopPath(*c.sys, desktop);
  if (!c.sys->windows_paths) platform::SetEnv("PATH", desktop_path);
  platform::UnsetEnv("GPG_TTY");
  auto work = platform::MakeTempDirectory();
  if (!work) {
    report.Fix("can't make a folder for the doctor's own files: " + work.error().message);
    return report.Finish();
  }
  // The host setup would put in place: what a Flatpak launcher must start.
  std::optional<std::string> setup_host;
  if (auto found = FindHost(o, c)) setup_host = *found;
  std::optional<std::string> host;
  bool test_ids[2] = {false, false};
  std::string test_list[2];
  if (installed.empty()) {
    report.Fix("no browser found: install one, or name yours with --browsers=NAME");
  }
  for (const Browser* b : installed) {
    ChosenIds ids;
    auto answered = CheckBrowser(*b, c, report, *work, setup_host, ids);
    if (answered && !host) host = answered;
    if (ids.test) {
      test_ids[static_cast<int>(b->family)] = true;
      test_list[static_cast<int>(b->family)] = JoinWith(ids.ids, " ");
    }
  }
  for (Family f : {Family::kChromium, Family::kFirefox}) {
    if (!test_ids[static_cast<int>(f)]) continue;
    const std::string name(FamilyName(f));
    report.Fix("the " + name + " browsers allow only the test extension (" +
               test_list[static_cast<int>(f)] +
               "): the real extension gets \"Access to the specified native messaging host is "
               "forbidden\": run quenlow-setup install --" +
               name + "-id=ID");
  }
  if (!host) host = setup_host;
  auto gpg = login::FindGpg();
  if (gpg) {
    auto where = platform::LookPath(*gpg);
    report.Ok("GnuPG, found as the host finds it on the PATH a desktop browser has (" +
              desktop_path + "): " + (where ? *where : *gpg));
  } else {
    report.Fix("no working gpg2 or gpg in " + desktop_path + ": install GnuPG there (" +
               (c.sys->windows_paths ? "Gpg4win" : "apt install gnupg; brew install gnupg") +
               "); a browser started from the desktop doesn't see your shell's PATH");
  }
  // GnuPG's home as a browser started from the desktop has it: the session's GNUPGHOME where
  // the session can be asked, this shell's where it can't.
  const auto shell_home = platform::GetEnv("GNUPGHOME");
  std::optional<std::string> session_home = shell_home;
  if (desktop) {
    auto it = desktop->find("GNUPGHOME");
    session_home = it == desktop->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  if (session_home && session_home->empty()) session_home.reset();
  const std::string default_home = c.places.home + "/.gnupg";
  if (desktop && shell_home && !shell_home->empty() && shell_home != session_home) {
    report.Fix("GNUPGHOME=" + *shell_home +
               " is set in this shell only: a browser started from the desktop has GnuPG use " +
               session_home.value_or(default_home) +
               ". Set it for your session (a line GNUPGHOME=" + *shell_home + " in " +
               c.places.config_home + "/environment.d/quenlow.conf, then log in again), or " +
               "move your keys there; what follows is checked as the browser has it");
  }
  // What runs from here on, the host decrypting an entry among it, has the session's.
  if (!c.sys->windows_paths) {
    if (session_home) {
      platform::SetEnv("GNUPGHOME", *session_home);
    } else {
      platform::UnsetEnv("GNUPGHOME");
    }
  }
  // A home that is not there holds no key, and asking GnuPG would make it.
  const bool home_exists =
      c.sys->windows_paths || platform::Stat(session_home.value_or(default_home));
  if (!home_exists && session_home) {
    report.Fix("GNUPGHOME names " + *session_home +
               ", which does not exist: make it "
               "(mkdir -m 700 " +
               *session_home + ") and import your keys, or unset GNUPGHOME");
  } else if (!home_exists) {
    report.Fix("GnuPG's home " + default_home +
               " does not exist, so a browser started from the desktop finds no key there: "
               "import your keys (gpg --import KEY-FILE), or set GNUPGHOME for your session");
  }
  if (!c.sys->windows_paths) CheckPinentry(session_home.value_or(default_home), report);
  // Without its home GnuPG holds no key: one FIX says so, not one more for each entry.
  CheckStore(o, c, gpg && home_exists ? *gpg : "", host, desktop, report, *work);
  (void)platform::RemoveEmptyDirectory(*work);
  return report.Finish();
}

}  // namespace quenlow::setup
