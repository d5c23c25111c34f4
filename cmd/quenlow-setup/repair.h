// Repairing a setup: the fixes that are setup's own, made.
#pragma once

#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// Installs again for each browser here whose manifest is missing, is one its browser refuses,
/// names another host than setup finds (or a Flatpak launcher that starts another), or allows
/// other ids than setup chooses; leaves the others as they are. What only the user can mend
/// (GnuPG, the pinentry, the store) is doctor's to name. The exit status as Install's; 0 when
/// nothing needed repair.
int Repair(const Options& o, const Context& c);

}  // namespace quenlow::setup
