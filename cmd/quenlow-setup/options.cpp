#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

const char kUsage[] =
    "Usage: quenlow-setup [install | uninstall | doctor] [options]\n"
    "\n"
    "  install      write the host's manifest for your browsers (the default)\n"
    "  uninstall    remove what install wrote\n"
    "  doctor       check the setup as a browser would use it, and say what to fix\n"
    "\n"
    "Options:\n"
    "  --host=PATH         the host program (default: quenlow beside quenlow-setup, or on PATH)\n"
    "  --browsers=LIST     comma-separated browser names, or all (default: the browsers found)\n"
    "                      chromium chrome chrome-beta chrome-unstable brave vivaldi edge\n"
    "                      edge-beta edge-dev firefox librewolf, and on Linux the Flatpak apps\n"
    "                      chromium-flatpak chrome-flatpak brave-flatpak vivaldi-flatpak\n"
    "                      edge-flatpak firefox-flatpak librewolf-flatpak\n"
    "  --system            for every user (needs root) instead of your user\n"
    "  --dir=FOLDER        write the manifest into FOLDER (browsers of one family)\n"
    "  --print             say what would be written or removed, change nothing\n"
    "  --chromium-id=ID    an extension id the Chromium family allows (repeatable; kept)\n"
    "  --firefox-id=ID     an add-on id the Firefox family allows (repeatable; kept)\n"
    "  --store=PATH        doctor: check this store instead of the default one\n";

Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
  Options o;
  std::size_t i = 0;
  if (!args.empty() && !args[0].starts_with("-")) {
    if (args[0] == "install") {
      o.command = Command::kInstall;
    } else if (args[0] == "uninstall") {
      o.command = Command::kUninstall;
    } else if (args[0] == "doctor") {
      o.command = Command::kDoctor;
    } else if (args[0] == "help") {
      o.command = Command::kHelp;
    } else {
      return Fail("unknown command '" + std::string(args[0]) + "' (install, uninstall or doctor)");
    }
    i = 1;
  }
  for (; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "-h" || a == "--help") {
      o.command = Command::kHelp;
      continue;
    }
    if (a == "--system") {
      o.system_wide = true;
      continue;
    }
    if (a == "--print") {
      o.print = true;
      continue;
    }
    const std::size_t eq = a.find('=');
    const std::string_view name = a.substr(0, eq);
    const bool valued = eq != std::string_view::npos;
    const std::string value = valued ? std::string(a.substr(eq + 1)) : std::string();
    auto need_value = [&]() -> Result<void> {
      if (!valued || value.empty()) {
        return Fail("option " + std::string(name) + " needs a value: " + std::string(name) +
                    "=...");
      }
      return {};
    };
    if (name == "--host" || name == "--dir" || name == "--store" || name == "--chromium-id" ||
        name == "--firefox-id" || name == "--browsers") {
      if (auto ok = need_value(); !ok) return Fail(ok.error());
    } else {
      return Fail("unknown option '" + std::string(a) + "' (see --help)");
    }
    if (name == "--host") {
      o.host = value;
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--store") {
      o.store = value;
    } else if (name == "--chromium-id") {
      o.chromium_ids.push_back(value);
    } else if (name == "--firefox-id") {
      o.firefox_ids.push_back(value);
    } else {
      o.browsers.clear();
      o.all_browsers = false;
      std::size_t start = 0;
      while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string b = value.substr(start, comma - start);
        if (b == "all") {
          o.all_browsers = true;
        } else if (!b.empty()) {
          o.browsers.push_back(b);
        }
        start = comma + 1;
      }
    }
  }
  return o;
}

}  // namespace quenlow::setup
