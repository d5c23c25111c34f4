#include "cmd/quenlow-setup/context.h"

#include "base/escape.h"
#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/manifest.h"
#include "platform/change.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace quenlow::setup {
namespace {

// How long a question to the package manager may take.
constexpr std::chrono::milliseconds kAskLimit{10000};

std::string Absolute(const std::string& path) {
  if (IsAbs(path)) return Clean(path);
  auto cwd = platform::CurrentDirectory();
  return cwd ? Clean(Join({*cwd, path})) : path;
}

}  // namespace

void Context::Say(std::string_view line) const {
  if (out == nullptr) return;
  // The names a line holds (paths, entries, what a program said) are the system's, not setup's:
  // none may start a line of its own or steer the terminal.
  (void)out->Write(Escaped(line, true) + "\n");
  (void)out->Flush();
}

void Context::SayLines(std::string_view text) const {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Say(text.substr(start, end - start));
    start = end + 1;
  }
}

Result<Context> CurrentContext(std::string_view argv0, Writer& out) {
  Context c;
  c.out = &out;
  // The browsers take the user's folders from HOME, as the programs of a desktop do.
  auto env_home = c.sys->windows_paths ? std::nullopt : platform::GetEnv("HOME");
  if (env_home && IsAbs(*env_home)) {
    c.places.home = Clean(*env_home);
  } else {
    auto home = platform::HomeDir();
    if (!home) return Fail(home.error());
    c.places.home = *home;
  }
  auto cfg = platform::GetEnv(c.sys->windows_paths ? "APPDATA" : "XDG_CONFIG_HOME");
  c.places.config_home = cfg && IsAbs(*cfg) ? *cfg : Join({c.places.home, ".config"});
  if (auto data = platform::GetEnv("ProgramData"); data && IsAbs(*data))
    c.places.program_data = *data;
  c.administrator = platform::IsAdministrator();
  // The folder of this program: argv0 as written, or found on PATH, after its links.
  std::string self(argv0);
  if (self.find('/') == std::string::npos && self.find('\\') == std::string::npos) {
    auto found = platform::LookPath(self);
    self = found ? *found : std::string();
  }
  if (!self.empty()) {
    auto real = platform::EvalSymlinks(Absolute(self));
    if (real) c.self_dir = Clean(Join({*real, ".."}));
  }
  return c;
}

Result<std::string> ReadHead(const std::string& path, std::size_t max) {
  auto f = platform::File::OpenForReading(path);
  if (!f) return Fail(f.error());
  std::string head;
  head.reserve(std::min<std::uint64_t>((*f)->size(), max));
  char buf[8192];
  while (head.size() < max) {
    auto n = (*f)->Read(std::span<char>(buf, std::min(sizeof buf, max - head.size())));
    if (!n && n.error().code != ErrorCode::kEndOfInput) return Fail(n.error());
    if (!n || *n == 0) break;
    head.append(buf, *n);
  }
  return head;
}

Result<std::string> ReadSmallFile(const std::string& path, std::size_t max) {
  auto text = ReadHead(path, max + 1);
  if (text && text->size() > max) {
    return Fail("read " + path + ": larger than " + std::to_string(max) + " bytes",
                ErrorCode::kTooLarge);
  }
  return text;
}

Ran Run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
        std::chrono::milliseconds limit, std::size_t max) {
  Ran r;
  std::unique_ptr<platform::File> in;
  if (!input.empty()) {
    auto f = platform::File::OpenForReading(input);
    if (!f) {
      r.error = f.error().message;
      return r;
    }
    in = std::move(*f);
  }
  platform::Process::Options o;
  o.name = program;
  o.args = args;
  o.stdin_file = in.get();
  o.pipe_stdout = true;
  o.collect_stderr = true;
  o.time_limit = limit;
  o.no_terminal = true;
  const auto start = std::chrono::steady_clock::now();
  auto p = platform::Process::Start(o);
  if (!p) {
    r.error = p.error().message;
    return r;
  }
  char buf[8192];
  for (;;) {
    auto n = (*p)->Stdout().Read(buf);
    if (!n || *n == 0) break;
    if (r.out.size() < max) r.out.append(buf, std::min(*n, max - r.out.size()));
  }
  auto status = (*p)->Wait();
  r.err = (*p)->Stderr();
  if (status) {
    r.status = *status;
  } else {
    r.error = status.error().message;
    r.timed_out = std::chrono::steady_clock::now() - start >= limit;
  }
  return r;
}

bool IsInstalled(const Browser& b, const Context& c) {
  if (!b.registry_key.empty()) {
    for (const std::string& exe : b.programs) {
      const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
      for (auto root :
           {platform::RegistryRoot::kCurrentUser, platform::RegistryRoot::kLocalMachine}) {
        if (platform::GetRegistryDefault(root, key)) return true;
      }
    }
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      auto base = platform::GetEnv(var);
      if (!base || base->empty()) continue;
      for (const std::string& folder : b.program_folders) {
        if (platform::Stat(Join({*base, folder}, *c.sys))) return true;
      }
    }
    return false;
  }
  if (!b.flatpak_app.empty()) {
    const std::string user_apps = c.places.home + "/.local/share/flatpak/app/" + b.flatpak_app;
    const std::string system_apps = "/var/lib/flatpak/app/" + b.flatpak_app;
    return platform::Stat(user_apps).has_value() || platform::Stat(system_apps).has_value();
  }
  for (const std::string& p : b.programs) {
    if (IsAbs(p) ? platform::Stat(p).has_value() : platform::LookPath(p).has_value()) return true;
  }
  return platform::Stat(b.profile_file).has_value();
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
    if (platform::IsExecutableFile(o.host)) {
      auto real = platform::EvalSymlinks(Absolute(o.host));
      return real ? *real : Absolute(o.host);
    }
    if (o.print && !platform::Stat(o.host)) return Absolute(o.host);
    return Fail("the host " + o.host + " is not a program this user may run");
  }
  std::vector<std::string> candidates;
  const char* name = c.sys->windows_paths ? "quenlow.exe" : "quenlow";
  if (!c.self_dir.empty()) candidates.push_back(Join({c.self_dir, name}));
  if (auto on_path = platform::LookPath("quenlow")) candidates.push_back(*on_path);
  for (const std::string& candidate : candidates) {
    if (!platform::IsExecutableFile(candidate)) continue;
    auto real = platform::EvalSymlinks(Absolute(candidate));
    if (real) return *real;
  }
  return Fail("no quenlow program found beside quenlow-setup or on PATH: give --host=PATH");
}

Result<void> CheckSettings(const Options& o, const Context& c) {
  std::vector<std::string> files{IdsFile(o.system_wide, c.places, *c.sys)};
  if (!o.system_wide) files.push_back(IdsFile(true, c.places, *c.sys));
  for (const std::string& file : files) {
    auto text = ReadSmallFile(file);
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
    auto text = ReadSmallFile(file);
    if (!text) return std::nullopt;
    auto ids = ParseIds(*text, file);
    if (!ids || !ids->Of(family)) return std::nullopt;
    return chosen(*ids->Of(family), file);
  };
  if (auto own = from_settings(IdsFile(o.system_wide, c.places, *c.sys))) return *own;
  for (const std::string& file : existing) {
    auto text = ReadSmallFile(file);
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

bool OwnedByPackage(const std::string& path) {
  if (platform::LookPath("dpkg-query")) {
    if (Run("dpkg-query", {"--search", path}, "", kAskLimit).Succeeded()) return true;
  }
  if (platform::LookPath("rpm")) {
    return Run("rpm", {"--query", "--file", path}, "", kAskLimit).Succeeded();
  }
  return false;
}

std::string ManifestFile(const Browser& b, const Options& o) {
  std::string folder = !o.dir.empty() ? o.dir : o.system_wide ? b.system_folder : b.user_folder;
  if (folder.empty()) return "";
  return Join({folder, std::string(kHostName) + ".json"});
}

}  // namespace quenlow::setup
