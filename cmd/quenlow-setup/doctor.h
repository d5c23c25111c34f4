// Checking a setup the way a browser will use it, and naming the fix for each fault.
#pragma once

#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// Checks each installed browser's manifest and asks the host it names what a browser asks;
/// finds GnuPG and the agent's pinentry as a browser started from the desktop would; compares
/// every entry's recipients with the user's secret keys; and decrypts one entry through the host
/// without a terminal, with the desktop's PATH and a time limit. Each finding is a line ("ok",
/// "FIX" with its fix, or "note"); the last line sums them up. The exit status: 0 when nothing
/// needs fixing, 1 otherwise.
int Doctor(const Options& o, const Context& c);

}  // namespace quenlow::setup
