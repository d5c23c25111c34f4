#include "cmd/quenlow-setup/context.h"

#include "base/escape.h"
#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {
namespace {

// How long a question to the package manager may take.
constexpr std::chrono::milliseconds kAskLimit{10000};

}  // namespace

void Context::Say(std::string_view line) const {
  if (out == nullptr) return;
  // The names a line holds (paths, entries, what a program said) are the system's, not setup's:
  // none may start a line of its own or steer the terminal.
  (void)out->Write(Escaped(line, true) + "\n");
  (void)out->Flush();
}

std::string Context::Absolute(const std::string& path) const {
  if (IsAbs(path, *sys)) return Clean(path, *sys);
  return working_folder.empty() ? path : Clean(Join({working_folder, path}, *sys), *sys);
}

void Context::SayLines(std::string_view text) const {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Say(text.substr(start, end - start));
    start = end + 1;
  }
}

bool IsInstalled(const Browser& b, const Context& c) {
  if (!b.registry_key.empty()) {
    for (const std::string& exe : b.programs) {
      const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
      for (Hive hive : {Hive::kUser, Hive::kMachine}) {
        if (c.world->RegistryValue(hive, key)) return true;
      }
    }
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      auto base = c.world->GetEnv(var);
      if (!base || base->empty()) continue;
      for (const std::string& folder : b.program_folders) {
        if (c.world->Stat(Join({*base, folder}, *c.sys))) return true;
      }
    }
    return false;
  }
  if (!b.flatpak_app.empty()) {
    const std::string user_apps = c.places.home + "/.local/share/flatpak/app/" + b.flatpak_app;
    const std::string system_apps = "/var/lib/flatpak/app/" + b.flatpak_app;
    return c.world->Stat(user_apps).has_value() || c.world->Stat(system_apps).has_value();
  }
  for (const std::string& p : b.programs) {
    if (IsAbs(p) ? c.world->Stat(p).has_value() : c.world->LookPath(p).has_value()) return true;
  }
  return c.world->Stat(b.profile_file).has_value();
}

Result<std::vector<const Browser*>> Selected(const std::vector<Browser>& known, const Options& o,
                                             const Context& c, bool every_one) {
  std::vector<const Browser*> out;
  if (!o.browsers.empty()) {
    for (const std::string& name : o.browsers) {
      const Browser* b = FindBrowser(known, name);
      if (b == nullptr) {
        std::vector<std::string> names;
        for (const Browser& k : known) names.push_back(k.name);
        return Fail("unknown browser '" + name + "' (known here: " + JoinWith(names, " ") + ")");
      }
      out.push_back(b);
    }
    return out;
  }
  for (const Browser& b : known) {
    if (o.all_browsers || every_one || IsInstalled(b, c)) out.push_back(&b);
  }
  return out;
}

Result<std::string> FindHost(const Options& o, const Context& c) {
  if (!o.host.empty()) {
    if (c.world->IsExecutable(o.host)) {
      auto real = c.world->Resolve(c.Absolute(o.host));
      return real ? *real : c.Absolute(o.host);
    }
    if (o.print && !c.world->Stat(o.host)) return c.Absolute(o.host);
    return Fail("the host " + o.host + " is not a program this user may run");
  }
  std::vector<std::string> candidates;
  const char* name = c.sys->windows_paths ? "quenlow.exe" : "quenlow";
  if (!c.self_dir.empty()) candidates.push_back(Join({c.self_dir, name}));
  if (auto on_path = c.world->LookPath("quenlow")) candidates.push_back(*on_path);
  for (const std::string& candidate : candidates) {
    if (!c.world->IsExecutable(candidate)) continue;
    auto real = c.world->Resolve(c.Absolute(candidate));
    if (real) return *real;
  }
  return Fail("no quenlow program found beside quenlow-setup or on PATH: give --host=PATH");
}

Result<void> CheckSettings(const Options& o, const Context& c) {
  std::vector<std::string> files{IdsFile(o.system_wide, c.places, *c.sys)};
  if (!o.system_wide) files.push_back(IdsFile(true, c.places, *c.sys));
  for (const std::string& file : files) {
    auto text = c.world->ReadSmallFile(file);
    if (!text) {
      if (text.error().code == ErrorCode::kNotFound) continue;
      return Fail(text.error());
    }
    if (auto ids = ParseIds(*text, file); !ids) return Fail(ids.error());
  }
  return {};
}

ChosenIds ChooseIds(Family family, const Options& o, const Context& c,
                    const std::vector<std::string>& existing) {
  const auto& given = family == Family::kChromium ? o.chromium_ids : o.firefox_ids;
  const auto& test = DefaultIds().TestOf(family);
  auto chosen = [&](std::vector<std::string> ids, std::string from) {
    const bool is_test = test && ids == *test;
    return ChosenIds{std::move(ids), std::move(from), is_test};
  };
  if (!given.empty()) return chosen(given, "the command line");
  auto from_settings = [&](const std::string& file) -> std::optional<ChosenIds> {
    auto text = c.world->ReadSmallFile(file);
    if (!text) return std::nullopt;
    auto ids = ParseIds(*text, file);
    if (!ids || !ids->Of(family)) return std::nullopt;
    return chosen(*ids->Of(family), file);
  };
  if (auto own = from_settings(IdsFile(o.system_wide, c.places, *c.sys))) return *own;
  for (const std::string& file : existing) {
    auto text = c.world->ReadSmallFile(file);
    if (!text) continue;
    auto m = ParseManifest(*text, family);
    if (m && !m->ids.empty()) return chosen(m->ids, file);
  }
  if (!o.system_wide) {
    if (auto everyone = from_settings(IdsFile(true, c.places, *c.sys))) return *everyone;
  }
  const auto& defaults = DefaultIds().Of(family);
  return chosen(defaults ? *defaults : std::vector<std::string>{}, "the test extension's defaults");
}

bool OwnedByPackage(const std::string& path, const Context& c) {
  if (c.world->LookPath("dpkg-query")) {
    if (c.world->Run({.program = "dpkg-query", .args = {"--search", path}, .limit = kAskLimit})
            .Succeeded())
      return true;
  }
  if (c.world->LookPath("rpm")) {
    return c.world->Run({.program = "rpm", .args = {"--query", "--file", path}, .limit = kAskLimit})
        .Succeeded();
  }
  return false;
}

std::string ManifestFile(const Browser& b, const Options& o) {
  std::string folder = !o.dir.empty() ? o.dir : o.system_wide ? b.system_folder : b.user_folder;
  if (folder.empty()) return "";
  return Join({folder, std::string(kHostName) + ".json"});
}

}  // namespace quenlow::setup
