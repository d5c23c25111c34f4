// Doctor's checks of what a browser started from the desktop has: the session's variables and
// PATH, GnuPG's home and the agent's pinentry.
#pragma once

#include <optional>
#include <string>

#include "base/system.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/doctor_report.h"

namespace quenlow::setup {

/// The variables of the desktop session, as its service manager keeps them, when it can be
/// asked.
std::optional<Variables> DesktopEnvironment(const Context& c);

/// The PATH a browser started from the desktop has, not the one of a shell: the session's own
/// when its service manager says, else the system's default.
std::string DesktopPath(const Context& c, const std::optional<Variables>& desktop);

/// The environment a browser started from the desktop gives the programs it starts: setup's own,
/// with the desktop's PATH and no terminal of GnuPG's (GPG_TTY).
Variables DesktopRunEnvironment(const Context& c, const std::optional<Variables>& desktop);

/// GnuPG's home as a desktop browser has it: a GNUPGHOME of this shell only is a FIX, env (what
/// runs from here on) gets the session's, and a home that is missing is one FIX. Whether the
/// home is there.
bool CheckGnupgHome(const Context& c, const std::optional<Variables>& desktop, Report& report,
                    Variables& env);

/// The agent's pinentry: the last pinentry-program of gpg-agent.conf in gnupghome, else the
/// system's on the PATH of env; one that needs a terminal is a FIX.
void CheckPinentry(const Context& c, const std::string& gnupghome, const Variables& env,
                   Report& report);

}  // namespace quenlow::setup
