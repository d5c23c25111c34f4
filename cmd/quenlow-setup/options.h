// The setup program's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quenlow::setup {

enum class Command { kInstall, kUninstall, kDoctor, kRepair, kHelp };

struct Options {
  Command command = Command::kInstall;
  std::string host;                       // --host: the host program to name in the manifests
  std::vector<std::string> browsers;      // --browsers, split at commas; empty: the ones found
  bool all_browsers = false;              // --browsers=all
  bool system_wide = false;               // --system
  std::string dir;                        // --dir: one folder instead of the browsers' own
  std::string family;                     // --family: "chromium" or "firefox", with --dir
  bool print = false;                     // --print: say what would change, change nothing
  std::vector<std::string> chromium_ids;  // --chromium-id, in order
  std::vector<std::string> firefox_ids;   // --firefox-id, in order
  std::string store;                      // --store: the store doctor checks
};

/// The usage text, for --help: the commands, and every option with what it does.
std::string Usage();

/// Reads the arguments after the program's name: a command word (install, uninstall, doctor;
/// install when there is none), then options in the form --name=value. An unknown word or option
/// is refused by name.
Result<Options> ParseOptions(const std::vector<std::string_view>& args);

}  // namespace quenlow::setup
