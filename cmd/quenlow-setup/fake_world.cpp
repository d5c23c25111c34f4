/*
 * Answers file, registry, program and environment calls from memory, so that setup code runs
 * without touching the machine. The tree is two maps and a set keyed by cleaned path, and Resolve,
 * which swaps links for their targets, is the base of the calls that follow links. Calls that act
 * on a link itself, such as Lstat, WriteFile and RemoveFile, resolve only the parent folder and
 * then look up the last name. A test fills the tree and the canned answers, hands the result of
 * UserContext to the code under test, then reads ran, gpg_env and Said.
 */
#include "cmd/quenlow-setup/fake_world.h"

#include "base/path.h"
#include "base/text.h"

namespace quenlow::setup {
namespace {

auto NotFound(const std::string& what, const std::string& path) {
  return Fail(what + " " + path + ": No such file or directory", ErrorCode::kNotFound);
}

}  // namespace

// Only a reference to sys is kept, so it must outlive this world.
FakeWorld::FakeWorld(const System& sys) : sys_(sys) {
  answer = [](const Invocation& i) {
    Ran r;
    r.error = "exec: \"" + i.program + "\": executable file not found in $PATH";
    return r;
  };
}

std::string FakeWorld::Key(const std::string& path) const { return Clean(path, sys_); }

std::string FakeWorld::Parent(const std::string& key) const {
  return Clean(Join({key, ".."}, sys_), sys_);
}

bool FakeWorld::Exists(const std::string& key) const {
  // A root is its own parent and exists even in an empty world, where folders_ has no entry for
  // it.
  return Parent(key) == key || folders_.count(key) > 0 || files_.count(key) > 0 ||
         links_.count(key) > 0;
}

void FakeWorld::AddFolder(const std::string& path) {
  // Climbs until a folder is already there or the root is in. Stopping early is right because a
  // folder is never added without those above it: after /a/b, adding /a/b/c inserts one entry and
  // stops at /a/b.
  for (std::string key = Key(path); folders_.insert(key).second && Parent(key) != key;)
    key = Parent(key);
}

void FakeWorld::AddFile(const std::string& path, std::string text, int mode) {
  const std::string key = Key(path);
  AddFolder(Parent(key));
  files_[key] = File{std::move(text), mode};
}

void FakeWorld::AddLink(const std::string& path, const std::string& target) {
  const std::string key = Key(path);
  AddFolder(Parent(key));
  links_[key] = target;
}

const FakeWorld::File* FakeWorld::FileAt(const std::string& path) const {
  auto it = files_.find(Key(path));
  return it == files_.end() ? nullptr : &it->second;
}

bool FakeWorld::IsLink(const std::string& path) const { return links_.count(Key(path)) > 0; }

Context FakeWorld::UserContext() {
  Context c;
  // The context points into this object (sys_, said_ and the world itself), so it must not outlive
  // it. Contexts made by several calls share one output.
  c.sys = &sys_;
  if (sys_.windows_paths) {
    c.places.home = "C:\\Users\\u";
    c.places.config_home = "C:\\Users\\u\\AppData\\Roaming";
  } else {
    c.places.home = "/home/u";
    c.places.config_home = "/home/u/.config";
  }
  AddFolder(c.places.home);
  c.working_folder = c.places.home;
  c.out = &said_;
  c.world = this;
  return c;
}

std::vector<std::string> FakeWorld::Said() const {
  std::vector<std::string> out;
  // Qualified because the nested class Lines hides the function here. The views point into
  // said_.text, so each line is copied.
  for (std::string_view line : quenlow::Lines(said_.text)) out.emplace_back(line);
  return out;
}

std::vector<std::string> FakeWorld::Said(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : Said()) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

Result<std::string> FakeWorld::Resolve(const std::string& path) {
  std::string rest = Key(path);
  // Each pass replaces one link or returns, so links that form a cycle end in an error after 40
  // passes instead of looping forever.
  for (int hops = 0; hops < 40; ++hops) {
    bool replaced = false;
    // Tries ever longer prefixes that end at a separator or at the end of the path, starting past
    // the root: /a/b is checked as /a, then /a/b.
    for (std::size_t i = VolumeNameLength(rest, sys_) + 1; i <= rest.size() && !replaced; ++i) {
      if (i < rest.size() && !sys_.IsSeparator(rest[i])) continue;
      const std::string prefix = rest.substr(0, i);
      if (auto l = links_.find(prefix); l != links_.end()) {
        // The target takes the place of the whole prefix, so it is read as a full path. With a
        // link /a to /x, /a/c becomes /x/c, and the walk starts again because the target may hold
        // links too.
        rest = Key(Join({l->second, std::string_view(rest).substr(i)}, sys_));
        replaced = true;
      } else if (!Exists(prefix)) {
        return NotFound("lstat", prefix);
      }
    }
    if (!replaced) return rest;
  }
  return Fail("lstat " + path + ": too many levels of symbolic links");
}

Result<Kind> FakeWorld::Stat(const std::string& path) {
  auto real = Resolve(path);
  if (!real) return Fail(real.error());
  // Resolve succeeds only for something that exists and is no link, so what is not a file must be
  // a folder.
  return files_.count(*real) > 0 ? Kind::kFile : Kind::kFolder;
}

Result<Kind> FakeWorld::Lstat(const std::string& path) {
  const std::string key = Key(path);
  // Only the folders above are followed; resolving the whole path would hide the link this call
  // has to report.
  auto parent = Resolve(Parent(key));
  if (!parent) return Fail(parent.error());
  const std::string here = Key(Join({*parent, Base(key, sys_)}, sys_));
  if (links_.count(here) > 0) return Kind::kLink;
  if (files_.count(here) > 0) return Kind::kFile;
  if (folders_.count(here) > 0 || Parent(here) == here) return Kind::kFolder;
  return NotFound("lstat", path);
}

Result<std::string> FakeWorld::ReadHead(const std::string& path, std::size_t max) {
  auto real = Resolve(path);
  if (!real) return NotFound("open", path);
  auto f = files_.find(*real);
  if (f == files_.end()) return Fail("read " + path + ": is a directory");
  return f->second.text.substr(0, max);
}

Result<void> FakeWorld::WriteFile(const std::string& path, std::string_view text, int mode) {
  const std::string key = Key(path);
  auto parent = Resolve(Parent(key));
  // Unlike AddFile, this makes no folders: a missing parent, or one that is a file, fails. The
  // second test lets the root pass without an entry.
  if (!parent || (folders_.count(*parent) == 0 && Parent(*parent) != *parent)) {
    return NotFound("open", path);
  }
  const std::string here = Key(Join({*parent, Base(key, sys_)}, sys_));
  if (folders_.count(here) > 0) return Fail("open " + path + ": is a directory");
  links_.erase(here);  // replaced, never followed
  files_[here] = File{std::string(text), mode};
  return {};
}

Result<void> FakeWorld::RemoveFile(const std::string& path) {
  const std::string key = Key(path);
  auto parent = Resolve(Parent(key));
  // The link goes and its target stays. A folder is in neither map, so asking to remove one
  // reports it as not found.
  const std::string here = parent ? Key(Join({*parent, Base(key, sys_)}, sys_)) : key;
  if (links_.erase(here) + files_.erase(here) == 0) return NotFound("remove", path);
  return {};
}

bool FakeWorld::RemoveEmptyFolder(const std::string& path) {
  auto real = Resolve(path);
  if (!real || folders_.count(*real) == 0) return false;
  // Anything below it sorts right after "folder" + separator.
  const std::string below = *real + sys_.separator;
  // Names with this prefix stand together in sorted order, so the first one at or after it settles
  // the matter for each container. The separator keeps siblings apart: for /a/b the prefix is
  // /a/b/, which /a/b/c has and /a/bc has not.
  const auto under = [&](std::string_view name) { return name.starts_with(below); };
  const auto folder = folders_.lower_bound(below);
  const auto file = files_.lower_bound(below);
  const auto link = links_.lower_bound(below);
  if ((folder != folders_.end() && under(*folder)) ||
      (file != files_.end() && under(file->first)) ||
      (link != links_.end() && under(link->first))) {
    return false;
  }
  folders_.erase(*real);
  return true;
}

Result<void> FakeWorld::MakeFolders(const std::string& path) {
  if (auto real = Resolve(path)) {
    if (files_.count(*real) > 0) return Fail("mkdir " + path + ": not a directory");
    return {};
  }
  AddFolder(path);
  return {};
}

Result<std::string> FakeWorld::MakeTempFolder() {
  // The counter grows with each call, so folders differ: /tmp/setup-1, then /tmp/setup-2.
  const std::string folder =
      Join({sys_.windows_paths ? "C:\\Temp" : "/tmp", "setup-" + std::to_string(++temp_)}, sys_);
  AddFolder(folder);
  return folder;
}

bool FakeWorld::IsExecutable(const std::string& path) {
  auto real = Resolve(path);
  if (!real) return false;
  auto f = files_.find(*real);
  // One execute bit of owner, group or others is enough: 0755 passes, the default 0644 does not.
  return f != files_.end() && (f->second.mode & 0111) != 0;
}

std::optional<std::string> FakeWorld::ForeignOwner(const std::string& path) {
  // The lookup uses the cleaned path, so a test must fill owners with cleaned paths as well.
  auto it = owners.find(Key(path));
  if (it == owners.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeWorld::RegistryValue(Hive hive, const std::string& key) {
  auto it = registry.find({hive, key});
  if (it == registry.end()) return std::nullopt;
  return it->second;
}

Result<void> FakeWorld::SetRegistryValue(Hive hive, const std::string& key,
                                         const std::string& value) {
  registry[{hive, key}] = value;
  return {};
}

Result<void> FakeWorld::DeleteRegistryKey(Hive hive, const std::string& key) {
  if (registry.erase({hive, key}) == 0) {
    return Fail(std::string(HiveName(hive)) + "\\" + key + ": not found", ErrorCode::kNotFound);
  }
  return {};
}

Ran FakeWorld::Run(const Invocation& invocation) {
  // Recorded before the answer is made, so an answer function already finds its own run last in
  // ran.
  ran.push_back(invocation);
  return answer(invocation);
}

std::optional<std::string> FakeWorld::LookPath(const std::string& name,
                                               const std::optional<std::string>& path_list) {
  if (name.find_first_of(sys_.windows_paths ? "/\\" : "/") != std::string::npos) {
    if (IsExecutable(name)) return name;
    return std::nullopt;
  }
  // A given list is used even when it is empty; PATH counts only when none is given.
  for (const std::string& dir : SplitList(path_list ? *path_list : env["PATH"], sys_)) {
    if (!IsAbs(dir, sys_)) continue;
    const std::string candidate = Join({dir, name}, sys_);
    if (IsExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::string> FakeWorld::FindGpg(const Variables& environment) {
  // Kept before the check, so a test sees the environment even when no GnuPG is found.
  gpg_env = environment;
  if (!gpg) return Fail("Unable to detect the location of gpg binary");
  return *gpg;
}

std::optional<std::string> FakeWorld::GetEnv(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

}  // namespace quenlow::setup
