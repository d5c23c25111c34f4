// A world for setup's tests: a file tree of folders, files and symbolic links in memory, with the
// path rules of the system it stands for (Windows' too, on any machine); a registry; canned
// answers of the programs setup runs; an environment. What setup said is kept as lines.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/stream.h"
#include "base/system.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/world.h"

namespace quenlow::setup {

class FakeWorld final : public World {
 public:
  struct File {
    std::string text;
    int mode = 0644;
  };

  explicit FakeWorld(const System& sys = System::Linux());

  // Building the tree: each makes the folders above what it adds.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::string text, int mode = 0644);
  void AddLink(const std::string& path, const std::string& target);
  /// The file at path (not followed), when there is one.
  const File* FileAt(const std::string& path) const;
  bool IsLink(const std::string& path) const;

  std::map<std::pair<Hive, std::string>, std::string> registry;
  Variables env;
  std::map<std::string, std::string> owners;  // a path's owner, when someone else
  /// What a program run answers; by default, that it can't be started.
  std::function<Ran(const Invocation&)> answer;
  std::vector<Invocation> ran;  // every program run, in order
  /// The GnuPG FindGpg finds, and the environment it was last asked with.
  std::optional<std::string> gpg;
  std::optional<Variables> gpg_env;

  /// A context of a user with HOME /home/u (C:\Users\u on Windows) in this world, whose lines go
  /// to said.
  Context UserContext();
  /// Every line setup said so far.
  std::vector<std::string> Said() const;
  /// The lines that begin with prefix ("FIX", "ok", "note").
  std::vector<std::string> Said(std::string_view prefix) const;

  Result<std::string> ReadHead(const std::string& path, std::size_t max) override;
  Result<void> WriteFile(const std::string& path, std::string_view text, int mode) override;
  Result<void> RemoveFile(const std::string& path) override;
  bool RemoveEmptyFolder(const std::string& path) override;
  Result<void> MakeFolders(const std::string& path) override;
  Result<std::string> MakeTempFolder() override;
  Result<Kind> Stat(const std::string& path) override;
  Result<Kind> Lstat(const std::string& path) override;
  Result<std::string> Resolve(const std::string& path) override;
  bool IsExecutable(const std::string& path) override;
  std::optional<std::string> ForeignOwner(const std::string& path) override;
  std::optional<std::string> RegistryValue(Hive hive, const std::string& key) override;
  Result<void> SetRegistryValue(Hive hive, const std::string& key,
                                const std::string& value) override;
  Result<void> DeleteRegistryKey(Hive hive, const std::string& key) override;
  Ran Run(const Invocation& invocation) override;
  std::optional<std::string> LookPath(const std::string& name,
                                      const std::optional<std::string>& path_list) override;
  Result<std::string> FindGpg(const Variables& environment) override;
  Variables Environment() override { return env; }
  std::optional<std::string> GetEnv(const std::string& name) override;

 private:
  class Lines : public Writer {
   public:
    Result<void> Write(std::string_view data) override {
      text += data;
      return {};
    }
    std::string text;
  };

  std::string Key(const std::string& path) const;
  std::string Parent(const std::string& key) const;
  bool Exists(const std::string& key) const;

  const System& sys_;
  std::map<std::string, File> files_;
  std::set<std::string> folders_;
  std::map<std::string, std::string> links_;
  int temp_ = 0;
  Lines said_;
};

}  // namespace quenlow::setup
