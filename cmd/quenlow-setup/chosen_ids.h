// Which extension ids the manifests allow: the command line's, the settings files', the ones
// already in place, or the test extension's; and whether the settings files can be read.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// Which ids the family's manifests allow, and where that came from.
struct ChosenIds {
  std::vector<std::string> ids;
  std::string from;   // "the command line", a settings file's path, a manifest's path, or
                      // "the test extension's defaults"
  bool test = false;  // whether they are the test extension's ids alone
};

/// Whether the settings files that choosing ids reads (the scope's own; for a user, the one
/// for every user too) can be read: a file that is there but holds a mistake fails, naming the
/// file and the line, so that no install goes on with ids other than those the file means.
Result<void> CheckSettings(const Options& o, const Context& c);

/// The ids for the family: those given on the command line; else those of the scope's settings
/// file; else those of a manifest already in place among existing; else (for a user) those of
/// the settings file for every user; else the test extension's.
ChosenIds ChooseIds(Family family, const Options& o, const Context& c,
                    const std::vector<std::string>& existing);

}  // namespace quenlow::setup
