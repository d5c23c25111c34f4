/*
 * Works out the environment a browser started from the desktop passes on, and judges GnuPG's home
 * and pinentry by it instead of by the shell's. What DesktopEnvironment returns is handed to the
 * other functions as desktop; they treat a session that could not be asked (nullopt) differently
 * from one that answered without naming a variable. CheckGnupgHome changes env to match the
 * session and then passes it to CheckPinentry, so env needs the desktop's PATH before that call.
 * Findings go to the Report as they are made.
 */
#include "cmd/quenlow-setup/doctor_session.h"

#include "base/path.h"
#include "base/text.h"

namespace quenlow::setup {
namespace {

// How long the session's service manager may take to answer.
constexpr std::chrono::milliseconds kAskLimit{5000};

}  // namespace

std::optional<Variables> DesktopEnvironment(const Context& c) {
  Variables env;
  if (c.sys->windows_paths) return std::nullopt;
  if (c.sys->desktop == System::Desktop::kMacOS) {
    // launchd's own variables are what applications started from the Dock get.
    for (const char* name : {"PASSWORD_STORE_DIR", "GNUPGHOME"}) {
      Ran r = c.world->Run({.program = "launchctl", .args = {"getenv", name}, .limit = kAskLimit});
      // One failed call drops what was read before it: a partial map would read as a session that
      // leaves the other variable unset.
      if (!r.Succeeded()) return std::nullopt;
      std::string v = LastLine(r.out);
      // An empty answer leaves the name out of the map. PATH is not asked for here, so on macOS
      // DesktopPath ends at the system's default.
      if (!v.empty()) env[name] = v;
    }
    return env;
  }
  Ran r = c.world->Run(
      {.program = "systemctl", .args = {"--user", "show-environment"}, .limit = kAskLimit});
  if (!r.Succeeded()) return std::nullopt;
  for (std::string_view line : Lines(r.out)) {
    const std::size_t eq = line.find('=');
    // Splits at the first '=' only, so A=b=c gives A the value b=c; a line without one is skipped.
    if (eq != std::string_view::npos) env[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return env;
}

std::string DesktopPath(const Context& c, const std::optional<Variables>& desktop) {
  // On Windows a browser has the user's own environment.
  if (c.sys->windows_paths) return c.world->GetEnv("PATH").value_or("");
  if (desktop) {
    if (auto it = desktop->find("PATH"); it != desktop->end() && !it->second.empty()) {
      return it->second;
    }
  }
  return std::string(c.sys->desktop_path);
}

Variables DesktopRunEnvironment(const Context& c, const std::optional<Variables>& desktop) {
  Variables env = c.world->Environment();
  // On Windows a browser has the user's own (where names are told apart without regard to case).
  if (!c.sys->windows_paths) env["PATH"] = DesktopPath(c, desktop);
  // With GPG_TTY left in, a pinentry could ask on this shell's terminal, and a decryption would
  // pass here that fails under a browser.
  env.erase("GPG_TTY");
  return env;
}

bool CheckGnupgHome(const Context& c, const std::optional<Variables>& desktop, Report& report,
                    Variables& env) {
  // GnuPG's home as a browser started from the desktop has it: the session's GNUPGHOME where
  // the session can be asked, this shell's where it can't.
  const auto shell_home = c.world->GetEnv("GNUPGHOME");
  std::optional<std::string> session_home = shell_home;
  if (desktop) {
    auto it = desktop->find("GNUPGHOME");
    // A session that answers without GNUPGHOME overrides the shell's value: GnuPG then uses its
    // default home.
    session_home = it == desktop->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  if (session_home && session_home->empty()) session_home.reset();
  const std::string default_home = c.places.home + "/.gnupg";
  // Compared only when the session answered. Shell /g against a session without the variable is
  // reported; /g in both is not.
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
      env["GNUPGHOME"] = *session_home;
    } else {
      env.erase("GNUPGHOME");
    }
  }
  // A home that is not there holds no key, and asking GnuPG would make it.
  const bool home_exists =
      c.sys->windows_paths || c.world->Stat(session_home.value_or(default_home)).has_value();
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
  // Runs even when the home is missing: no gpg-agent.conf is read then, and the pinentry on env's
  // PATH is judged.
  if (!c.sys->windows_paths) CheckPinentry(c, session_home.value_or(default_home), env, report);
  return home_exists;
}

void CheckPinentry(const Context& c, const std::string& gnupghome, const Variables& env,
                   Report& report) {
  std::string pinentry, from;
  const std::string conf = gnupghome + "/gpg-agent.conf";
  if (auto text = c.world->ReadSmallFile(conf)) {
    constexpr std::string_view kKey = "pinentry-program";
    for (std::string_view line : Lines(*text)) {
      line = Trim(line);
      // The blank after the key keeps longer option names from matching, and the size test keeps
      // that index in range. There is no break, so a later line replaces an earlier one.
      if (line.starts_with(kKey) && line.size() > kKey.size() &&
          (line[kKey.size()] == ' ' || line[kKey.size()] == '\t')) {
        pinentry = std::string(Trim(line.substr(kKey.size())));
        from = conf;
      }
    }
  }
  if (pinentry.empty()) {
    const auto path = env.find("PATH");
    if (auto p = c.world->LookPath("pinentry", path == env.end() ? "" : path->second)) {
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
  // Links are followed first because /usr/bin/pinentry is often a link, and only the real file's
  // name tells which kind it is.
  auto real = c.world->Resolve(pinentry);
  if (!real || !c.world->IsExecutable(*real)) {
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

}  // namespace quenlow::setup
