/*
 * Reads the command line into Options and writes the usage text, both from the one table kOptions,
 * so a new row is at once accepted and listed. ParseOptions takes a command word if the first
 * argument is one, then finds the row for each option and lets its setter store the value. Rules
 * that join several options are checked after the last argument. Usage walks the same table and
 * puts the browser names, gathered by AllBrowserNames and folded by Fold, under --browsers.
 * Mistakes are returned as text; nothing is printed here.
 */
#include "cmd/quenlow-setup/options.h"

#include <algorithm>

#include "base/text.h"
#include "cmd/quenlow-setup/browsers.h"

namespace quenlow::setup {
namespace {

// One option: its name, what its value is called (empty: it takes none), what it does, and how
// it sets the options.
struct OptionRow {
  // The name includes its dashes and is compared whole with what stands before the "=", so short
  // forms of an option don't match.
  std::string_view name;
  std::string_view value;
  std::string_view help;
  // A plain function pointer, so a setter can't capture anything, which lets the table be
  // constexpr. It returns nothing and so can't refuse a value: such checks belong in ParseOptions.
  void (*set)(Options& o, const std::string& value);
};

// Every option, in the order the usage lists them.
constexpr OptionRow kOptions[] = {
    {"--host", "PATH",
     "the host program (default: quenlow beside quenlow-setup, or on PATH); uninstall: only "
     "the manifests that name it",
     [](Options& o, const std::string& v) { o.host = v; }},
    {"--browsers", "LIST", "comma-separated browser names, or all (default: the browsers found)",
     [](Options& o, const std::string& v) {
       // A later --browsers replaces an earlier one, while the id options below add to what is
       // there.
       o.browsers.clear();
       o.all_browsers = false;
       std::size_t start = 0;
       // For "chrome,,firefox", 15 characters, the pieces start at 0, 7 and 8; the one at 7 is
       // empty and dropped. The last piece has no comma, so comma becomes 15 and start 16, which
       // ends the loop.
       while (start <= v.size()) {
         std::size_t comma = v.find(',', start);
         if (comma == std::string::npos) comma = v.size();
         const std::string b = v.substr(start, comma - start);
         if (b == "all") {
           // Names given beside "all" are still stored. Whether a name is known is not checked
           // here.
           o.all_browsers = true;
         } else if (!b.empty()) {
           o.browsers.push_back(b);
         }
         start = comma + 1;
       }
     }},
    {"--system", "", "for every user (needs root) instead of your user",
     [](Options& o, const std::string&) { o.system_wide = true; }},
    {"--dir", "FOLDER", "write the manifest into FOLDER (browsers of one family)",
     [](Options& o, const std::string& v) { o.dir = v; }},
    {"--family", "NAME", "with --dir: another browser, of the chromium or firefox family (kept)",
     [](Options& o, const std::string& v) { o.family = v; }},
    {"--print", "", "say what would be written or removed, change nothing",
     [](Options& o, const std::string&) { o.print = true; }},
    // Several ids in one value are separated by spaces, as in the settings file.
    {"--chromium-id", "ID", "an extension id the Chromium family allows (repeatable; kept)",
     [](Options& o, const std::string& v) {
       // The value " b  c " adds b and c, after the ids of any earlier --chromium-id.
       for (std::string& id : Words(v)) o.chromium_ids.push_back(std::move(id));
     }},
    {"--firefox-id", "ID", "an add-on id the Firefox family allows (repeatable; kept)",
     [](Options& o, const std::string& v) {
       for (std::string& id : Words(v)) o.firefox_ids.push_back(std::move(id));
     }},
    {"--store", "PATH", "doctor: check this store instead of the default one",
     [](Options& o, const std::string& v) { o.store = v; }},
};

// The browser names of every system, in the order setup treats them, each once, and after them
// those of the Flatpak apps.
std::vector<std::string> AllBrowserNames() {
  // Flatpak names are gathered apart, so that they come last whichever system lists them.
  std::vector<std::string> names, flatpaks;
  // Made-up folders will do, since only the names and the Flatpak mark of the browsers are used.
  const Places places{"/home/u", "/home/u/.config"};
  for (const System* sys : {&System::Linux(), &System::MacOS(), &System::Windows()}) {
    for (const Browser& b : KnownBrowsers(places, *sys)) {
      auto& list = b.flatpak_app.empty() ? names : flatpaks;
      // A browser that several systems share keeps the place where it was first met.
      if (std::find(list.begin(), list.end(), b.name) == list.end()) list.push_back(b.name);
    }
  }
  // The joining phrase goes in as single words so that Fold can break a line anywhere in it. The
  // comma is added to the last plain name, so names must hold one by now.
  if (!flatpaks.empty()) {
    names.back() += ",";
    for (const char* w : {"and", "on", "Linux", "the", "Flatpak", "apps"}) names.push_back(w);
    names.insert(names.end(), flatpaks.begin(), flatpaks.end());
  }
  return names;
}

// text folded into lines of at most width, each after indent.
std::string Fold(const std::vector<std::string>& words, std::size_t width,
                 std::string_view indent) {
  std::string out, line;
  for (const std::string& w : words) {
    // The 1 is the space between the words; the indent isn't counted in width. With width 10,
    // "chrome" and "edge" would need 6 + 1 + 4 = 11 and so go on two lines. A word longer than
    // width gets a line of its own, uncut.
    if (!line.empty() && line.size() + 1 + w.size() > width) {
      out += std::string(indent) + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  // The loop writes a line only when the next word doesn't fit, so the last one is still waiting
  // here. No words give an empty text.
  if (!line.empty()) out += std::string(indent) + line + "\n";
  return out;
}

}  // namespace

std::string Usage() {
  std::string out =
      "Usage: quenlow-setup [install | uninstall | doctor | repair] [options]\n"
      "\n"
      "  install      write the host's manifest for your browsers (the default)\n"
      "  uninstall    remove what install wrote\n"
      "  doctor       check the setup as a browser would use it, and say what to fix\n"
      "  repair       install again where a manifest is missing, broken, names another host or\n"
      "               other ids; leave the rest to doctor\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kColumn = 22;
  for (const OptionRow& row : kOptions) {
    std::string head = "  " + std::string(row.name);
    if (!row.value.empty()) head += "=" + std::string(row.value);
    // Pads the option to the column where the help starts: "  --host=PATH" has 13 characters and
    // gets 9 spaces. A head of 22 or more would still get one space, so that name and help never
    // run together.
    head.resize(std::max(head.size() + 1, kColumn), ' ');
    out += head + std::string(row.help) + "\n";
    // The names follow the help of --browsers in the same column; the indent written out here must
    // stay as wide as kColumn.
    if (row.name == "--browsers")
      out += Fold(AllBrowserNames(), 100 - kColumn, "                      ");
  }
  return out;
}

Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
  Options o;
  std::size_t i = 0;
  // A command word counts only in first place. In "install doctor" the second word is looked up as
  // an option and refused.
  if (!args.empty() && !args[0].starts_with("-")) {
    if (args[0] == "install") {
      o.command = Command::kInstall;
    } else if (args[0] == "uninstall") {
      o.command = Command::kUninstall;
    } else if (args[0] == "doctor") {
      o.command = Command::kDoctor;
    } else if (args[0] == "repair") {
      o.command = Command::kRepair;
    } else if (args[0] == "help") {
      o.command = Command::kHelp;
    } else {
      return Fail("unknown command '" + std::string(args[0]) +
                  "' (install, uninstall, doctor or repair)");
    }
    i = 1;
  }
  for (; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Help replaces the command given before it, but reading goes on, so a mistake in a later
    // argument is still reported.
    if (a == "-h" || a == "--help") {
      o.command = Command::kHelp;
      continue;
    }
    // The split is at the first "=", so --host=h=1 gives the value h=1. Without one, eq is npos
    // and substr takes the whole argument as the name.
    const std::size_t eq = a.find('=');
    const std::string_view name = a.substr(0, eq);
    const OptionRow* option = nullptr;
    for (const OptionRow& row : kOptions) {
      if (row.name == name) option = &row;
    }
    // A switch refuses even an empty value: --system= fails like --system=yes.
    if (option == nullptr || (option->value.empty() && eq != std::string_view::npos)) {
      return Fail("unknown option '" + std::string(a) + "' (see --help)");
    }
    const std::string value =
        eq == std::string_view::npos ? std::string() : std::string(a.substr(eq + 1));
    // Both --host and --host= end here, so a setter whose option takes a value never sees an empty
    // one.
    if (!option->value.empty() && value.empty()) {
      return Fail("option " + std::string(name) + " needs a value: " + std::string(name) + "=...");
    }
    option->set(o, value);
  }
  // These checks wait for the end of the loop so that --family and --dir may come in either order.
  if (!o.family.empty() && o.family != "chromium" && o.family != "firefox") {
    return Fail("--family=" + o.family + ": a family is chromium or firefox");
  }
  // --dir alone is fine; it is --family that needs the folder and can't go with a choice of known
  // browsers.
  if (!o.family.empty() && (o.dir.empty() || !o.browsers.empty() || o.all_browsers)) {
    return Fail(
        "--family names the family of a browser setup doesn't know: give its folder "
        "with --dir=FOLDER, and no --browsers");
  }
  return o;
}

}  // namespace quenlow::setup
