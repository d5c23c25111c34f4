// Installing the host's manifests for the browsers, and removing them again.
#pragma once

#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// Writes the manifests (and, for a Flatpak browser, its launcher) and keeps ids given on the
/// command line in the settings file. Tells each step on c.out. The exit status: 0 when every
/// browser was done, 1 when one failed or none was found, 2 for options that don't fit together.
int Install(const Options& o, const Context& c);

/// Removes what Install wrote, for every browser (installed or not) unless browsers are named,
/// and the folders it made once they are empty; files that belong to a package of the system
/// stay. The exit status as Install's.
int Uninstall(const Options& o, const Context& c);

}  // namespace quenlow::setup
