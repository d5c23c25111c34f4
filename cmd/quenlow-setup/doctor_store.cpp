#include "cmd/quenlow-setup/doctor_store.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/path.h"
#include "base/text.h"
#include "base/wipe.h"
#include "login/recipients.h"
#include "pass/config.h"
#include "pass/disk.h"

namespace quenlow::setup {
namespace {

/// How long the host may take to answer a decryption, which may wait for a passphrase window.
constexpr std::chrono::milliseconds kDecryptLimit{60000};
/// The entries whose recipients are read, at most; and the most of each that is read (the
/// session key packets come first, a few hundred bytes for each recipient).
constexpr std::size_t kMaxEntries = 100000;
constexpr std::size_t kEntryHead = 64 * 1024;

// The secret keys' ids (of every key and subkey), as gpg lists them.
std::set<std::string> SecretKeyIds(const Context& c, const std::string& gpg, const Variables& env) {
  std::set<std::string> ids;
  Ran r = c.world->Run({.program = gpg,
                        .args = {"--batch", "--with-colons", "--list-secret-keys"},
                        .limit = std::chrono::milliseconds(30000),
                        .environment = env});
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
  const auto root = c.world->Resolve(listed.root);
  if (!root) return;
  const auto inside = [](const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
  };
  // The user's own stores, as a browser started from the desktop finds the default one.
  std::vector<std::string> mine;
  std::optional<std::string> named = c.world->GetEnv("PASSWORD_STORE_DIR");
  if (desktop) {
    auto it = desktop->find("PASSWORD_STORE_DIR");
    named = it == desktop->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  for (const std::string& path : {named.value_or(""), c.places.home + "/.password-store"}) {
    if (path.empty()) continue;
    auto real = c.world->Resolve(path);
    if (real && !inside(*root, *real) && !inside(*real, *root)) mine.push_back(*real);
  }
  std::map<std::string, std::string> folders;  // each entry's folder, resolved, once
  std::vector<std::string> out, into_mine;
  std::string first_target;
  for (const std::string& e : listed.files) {
    const std::string path = Join({listed.root, e}, *c.sys);
    std::optional<std::string> real;
    if (auto l = c.world->Lstat(path); l && *l == Kind::kLink) {
      if (auto r = c.world->Resolve(path)) real = *r;
    } else {
      const std::string dir = Clean(Join({path, ".."}, *c.sys), *c.sys);
      auto [it, added] = folders.try_emplace(dir);
      if (added) {
        auto r = c.world->Resolve(dir);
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

}  // namespace

void CheckStore(const Options& o, const Context& c, const std::string& gpg,
                const std::optional<std::string>& host, const std::optional<Variables>& desktop,
                const Variables& env, Report& report, const std::string& work) {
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
    if (auto mine = c.world->GetEnv("PASSWORD_STORE_DIR"); mine && !mine->empty()) {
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
  if (!IsAbs(store, *c.sys) && !store.starts_with("~/")) {
    report.Note("the store path " + store +
                " is relative: the host takes it from the folder the "
                "browser starts it in, which is seldom the one you mean; give a full path");
  }
  // "~/" and $VARIABLES as the host expands them.
  if (auto expanded = pass::ExpandStorePath(store, *c.sys)) store = *expanded;
  // pass itself is a shell script of Unix systems; on Windows a program that keeps its stores.
  const std::string init = c.sys->windows_paths ? "a program that keeps pass stores (gopass "
                                                  "init, or QtPass)"
                                                : "'pass init KEY-ID'";
  auto info = c.world->Stat(store);
  if (!info || *info != Kind::kFolder) {
    report.Fix("no password store at " + store + ": create one with " + init +
               ", set PASSWORD_STORE_DIR, or check another with --store=PATH");
    return;
  }
  if (!c.world->Stat(store + "/.gpg-id")) {
    report.Note(store + " has no .gpg-id: the host doesn't need one, but adding entries does (" +
                init + ")");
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
    report.Note(store + " holds no entries yet: nothing to decrypt (" +
                (c.sys->windows_paths ? std::string("gopass insert NAME") : "'pass insert NAME'") +
                " adds one)");
    return;
  }
  if (gpg.empty()) return;
  // Every entry's recipients against the secret keys.
  const std::set<std::string> secret = SecretKeyIds(c, gpg, env);
  std::map<std::string, std::vector<std::string>> foreign;  // recipients -> entries
  std::vector<std::string> broken, hidden;
  std::string readable;  // the first entry encrypted to a key held here
  for (const std::string& e : entries) {
    auto head = c.world->ReadHead(Join({listed->root, e}, *c.sys), kEntryHead);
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
    Answer a = Ask(c, *host, Family::kChromium, "", std::string(32, 'a'), JsonText(request),
                   kDecryptLimit, work, env);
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

}  // namespace quenlow::setup
