// The world setup runs in: this machine's files, registry, programs and environment, through
// platform/.
#pragma once

#include <string_view>

#include "base/stream.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/world.h"

namespace quenlow::setup {

class SystemWorld final : public World {
 public:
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
  Variables Environment() override;
  std::optional<std::string> GetEnv(const std::string& name) override;
};

/// The context of this process in world: HOME, XDG_CONFIG_HOME, the working folder, the
/// program's own folder (from the way it was started, argv0), whether it runs as root.
Result<Context> CurrentContext(std::string_view argv0, Writer& out, World& world);

}  // namespace quenlow::setup
