/*
 * Carries out on the real system what setup asks of a World: files, registry, other programs and
 * the environment. Most methods pass straight on to the platform layer, turning its types into
 * setup's own; ReadHead and Run do more, as they collect data in pieces under a limit.
 * CurrentContext gathers the folders and rights that a command needs and stores pointers to the
 * world and the output. The tests use a FakeWorld instead, so setup's logic should reach the
 * system through the World and not around it.
 */
#include "cmd/quenlow-setup/system_world.h"

#include <memory>
#include <span>

#include "base/path.h"
#include "login/gpg.h"
#include "platform/change.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace quenlow::setup {
namespace {

Kind KindOf(platform::EntryType t) {
  switch (t) {
    case platform::EntryType::kFile:
      return Kind::kFile;
    case platform::EntryType::kDirectory:
      return Kind::kFolder;
    case platform::EntryType::kSymlink:
      return Kind::kLink;
    default:
      return Kind::kOther;
  }
}

// Lets Stat and Lstat share one conversion; a failure goes on with its error unchanged.
Result<Kind> KindOf(const Result<platform::FileInfo>& info) {
  if (!info) return Fail(info.error());
  return KindOf(info->type);
}

platform::RegistryRoot Root(Hive hive) {
  return hive == Hive::kUser ? platform::RegistryRoot::kCurrentUser
                             : platform::RegistryRoot::kLocalMachine;
}

// Turns the map into NAME=value strings, the form the platform layer takes; Environment does the
// reverse.
std::vector<std::string> Entries(const Variables& variables) {
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

// Gives at most max bytes. A longer file is cut without an error, so a result of exactly max bytes
// may be only the beginning.
Result<std::string> SystemWorld::ReadHead(const std::string& path, std::size_t max) {
  auto f = platform::File::OpenForReading(path);
  if (!f) return Fail(f.error());
  std::string head;
  // The size is only a hint for the memory: the loop reads to the real end, and min keeps a huge
  // file from reserving more than max.
  head.reserve(std::min<std::uint64_t>((*f)->size(), max));
  char buf[8192];
  while (head.size() < max) {
    // Asks for no more than is still wanted: with max 10000 the first read asks for 8192 bytes,
    // and after a full one the next for 1808.
    auto n = (*f)->Read(std::span<char>(buf, std::min(sizeof buf, max - head.size())));
    // The end can show as the error kEndOfInput or as a count of 0. Both keep what was read; any
    // other error discards it.
    if (!n && n.error().code != ErrorCode::kEndOfInput) return Fail(n.error());
    if (!n || *n == 0) break;
    head.append(buf, *n);
  }
  return head;
}

Result<void> SystemWorld::WriteFile(const std::string& path, std::string_view text, int mode) {
  return platform::WriteFileReplacing(path, text, mode);
}

Result<void> SystemWorld::RemoveFile(const std::string& path) { return platform::RemoveFile(path); }

bool SystemWorld::RemoveEmptyFolder(const std::string& path) {
  return platform::RemoveEmptyDirectory(path);
}

Result<void> SystemWorld::MakeFolders(const std::string& path) {
  return platform::MakeDirectories(path);
}

Result<std::string> SystemWorld::MakeTempFolder() { return platform::MakeTempDirectory(); }

Result<Kind> SystemWorld::Stat(const std::string& path) { return KindOf(platform::Stat(path)); }

// Unlike Stat, this looks at a link itself, so it is the one that can answer kLink.
Result<Kind> SystemWorld::Lstat(const std::string& path) { return KindOf(platform::Lstat(path)); }

Result<std::string> SystemWorld::Resolve(const std::string& path) {
  return platform::EvalSymlinks(path);
}

bool SystemWorld::IsExecutable(const std::string& path) { return platform::IsExecutableFile(path); }

std::optional<std::string> SystemWorld::ForeignOwner(const std::string& path) {
  return platform::ForeignOwner(path);
}

std::optional<std::string> SystemWorld::RegistryValue(Hive hive, const std::string& key) {
  return platform::GetRegistryDefault(Root(hive), key);
}

Result<void> SystemWorld::SetRegistryValue(Hive hive, const std::string& key,
                                           const std::string& value) {
  return platform::SetRegistryDefault(Root(hive), key, value);
}

Result<void> SystemWorld::DeleteRegistryKey(Hive hive, const std::string& key) {
  return platform::DeleteRegistryKey(Root(hive), key);
}

// Failures are told in the result: error holds the reason when the input can't be opened, the
// program can't be started or waiting for it fails.
Ran SystemWorld::Run(const Invocation& command) {
  Ran r;
  // The process gets only a plain pointer to this file, so it is declared out here and stays open
  // until the function returns.
  std::unique_ptr<platform::File> in;
  if (!command.input.empty()) {
    auto f = platform::File::OpenForReading(command.input);
    if (!f) {
      r.error = f.error().message;
      return r;
    }
    in = std::move(*f);
  }
  platform::Process::Options o;
  o.name = command.program;
  o.args = command.args;
  o.stdin_file = in.get();
  o.pipe_stdout = true;
  o.collect_stderr = true;
  o.time_limit = command.limit;
  o.no_terminal = true;
  // Without an environment in the command the option keeps its default; an empty one that is given
  // is passed on as empty.
  if (command.environment) o.environment = Entries(*command.environment);
  // A steady clock, so that a change of the system's time can't look like a timeout.
  const auto start = std::chrono::steady_clock::now();
  auto p = platform::Process::Start(o);
  if (!p) {
    r.error = p.error().message;
    return r;
  }
  char buf[8192];
  // Reading goes on to the end even when max is reached, because a program whose pipe is full
  // would block. With max 10000 and two reads of 8192, 8192 and then 1808 bytes are kept and the
  // rest is dropped.
  for (;;) {
    auto n = (*p)->Stdout().Read(buf);
    if (!n || *n == 0) break;
    if (r.out.size() < command.max) r.out.append(buf, std::min(*n, command.max - r.out.size()));
  }
  // Waiting comes after the output has been read: the other way round, a program with much to say
  // could wait for us while we wait for it.
  auto status = (*p)->Wait();
  r.err = (*p)->Stderr();
  if (status) {
    // A program that didn't exit by itself, say one ended by a signal, leaves exit_code unset and
    // is described by ended alone.
    if (status->exited) r.exit_code = status->code;
    r.ended = status->Describe();
  } else {
    r.error = status.error().message;
    // A failed wait counts as a timeout when at least the limit has passed since before the start;
    // otherwise only error tells what happened.
    r.timed_out = std::chrono::steady_clock::now() - start >= command.limit;
  }
  return r;
}

std::optional<std::string> SystemWorld::LookPath(const std::string& name,
                                                 const std::optional<std::string>& path_list) {
  // With a path_list the search uses that list, otherwise this process's own PATH. A failure of
  // any kind becomes no value.
  auto found = path_list ? platform::LookPathIn(name, *path_list) : platform::LookPath(name);
  if (!found) return std::nullopt;
  return *found;
}

Result<std::string> SystemWorld::FindGpg(const Variables& environment) {
  const std::vector<const char*> candidates = login::GpgCandidates();
  return login::FindGpg(candidates, Entries(environment));
}

Variables SystemWorld::Environment() {
  Variables all;
  for (const std::string& v : platform::Environment()) {
    const std::size_t eq = v.find('=');
    // Splits at the first "=", so A=b=c gives A and b=c. Entries with nothing before it are left
    // out, such as the =C: ones Windows keeps for the current folder of a drive.
    if (eq != std::string::npos && eq > 0) all.emplace(v.substr(0, eq), v.substr(eq + 1));
  }
  return all;
}

std::optional<std::string> SystemWorld::GetEnv(const std::string& name) {
  return platform::GetEnv(name);
}

// The context keeps the addresses of out and world, so both must outlive it. Only a home folder
// that can't be found makes this fail; the other parts stay at their defaults.
Result<Context> CurrentContext(std::string_view argv0, Writer& out, World& world) {
  Context c;
  c.out = &out;
  c.world = &world;
  if (auto cwd = platform::CurrentDirectory()) c.working_folder = *cwd;
  // The browsers take the user's folders from HOME, as the programs of a desktop do.
  auto env_home = c.sys->windows_paths ? std::nullopt : platform::GetEnv("HOME");
  // A relative HOME is ignored like a missing one, and the system is asked instead. On Windows
  // HOME isn't looked at.
  if (env_home && IsAbs(*env_home)) {
    c.places.home = Clean(*env_home);
  } else {
    auto home = platform::HomeDir();
    if (!home) return Fail(home.error());
    c.places.home = *home;
  }
  auto cfg = platform::GetEnv(c.sys->windows_paths ? "APPDATA" : "XDG_CONFIG_HOME");
  // With the home /home/u and no absolute value in the variable, this gives /home/u/.config.
  c.places.config_home = cfg && IsAbs(*cfg) ? *cfg : Join({c.places.home, ".config"});
  if (auto data = platform::GetEnv("ProgramData"); data && IsAbs(*data))
    c.places.program_data = *data;
  c.administrator = platform::IsAdministrator();
  // The folder of this program: argv0 as written, or found on PATH, after its links.
  std::string self(argv0);
  // A bare name was started through PATH, so it is looked up there. If it isn't found, self
  // becomes empty and self_dir stays unset, which is no error.
  if (self.find('/') == std::string::npos && self.find('\\') == std::string::npos) {
    auto found = platform::LookPath(self);
    self = found ? *found : std::string();
  }
  if (!self.empty()) {
    // Links are followed before the last part is dropped: if /usr/bin/quenlow-setup links to
    // /opt/q/quenlow-setup, the folder is /opt/q, not /usr/bin.
    auto real = platform::EvalSymlinks(c.Absolute(self));
    if (real) c.self_dir = Clean(Join({*real, ".."}));
  }
  return c;
}

}  // namespace quenlow::setup
