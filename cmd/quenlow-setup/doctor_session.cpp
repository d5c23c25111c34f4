#include "cmd/quenlow-setup/doctor_session.h"

#include "base/path.h"
#include "base/text.h"
#include "platform/change.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/path.h"

namespace quenlow::setup {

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

bool CheckGnupgHome(const Context& c, const std::optional<Variables>& desktop, Report& report) {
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
  return home_exists;
}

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

}  // namespace quenlow::setup
