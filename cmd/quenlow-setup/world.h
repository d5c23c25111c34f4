// What setup asks of the machine it runs on, in one place: the files and folders it reads and
// writes, the Windows registry, the programs it starts and the environment it was started with.
// The system's own is SystemWorld (system_world.h); setup's tests give it a world of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quenlow::setup {

/// Environment variables by name.
using Variables = std::map<std::string, std::string>;

/// What a path names.
enum class Kind { kFile, kFolder, kLink, kOther };

/// The two parts of the Windows registry setup uses: the user's (HKEY_CURRENT_USER) and the
/// machine's (HKEY_LOCAL_MACHINE).
enum class Hive { kUser, kMachine };

/// "HKCU" or "HKLM", as a path in the registry begins.
const char* HiveName(Hive hive);

/// A program setup starts.
struct Invocation {
  std::string program{};  // a path, or a name looked up on the PATH of its environment
  std::vector<std::string> args{};
  std::string input{};  // the file its standard input reads; the null device when empty
  std::chrono::milliseconds limit{10000};
  /// Its whole environment, when given; setup's own otherwise.
  std::optional<Variables> environment{};
  std::size_t max = 1 << 20;  // the most of its standard output that is kept
};

/// What a program started by setup did. It runs without a terminal, as a program a browser
/// starts from the desktop has none.
struct Ran {
  std::string error;  // why it could not start, or how the wait failed
  bool timed_out = false;
  std::optional<int> exit_code;  // when it ended by itself
  std::string ended;             // how it ended: "exit status 2", "signal: killed"
  std::string out;
  std::string err;
  bool Succeeded() const { return exit_code == 0; }
};

class World {
 public:
  virtual ~World() = default;

  // Files and folders.
  /// The first max bytes of the file at path (all of it when it is smaller).
  virtual Result<std::string> ReadHead(const std::string& path, std::size_t max) = 0;
  /// Writes the file whole, in place of what was at path: a symbolic link there is replaced,
  /// never written through.
  virtual Result<void> WriteFile(const std::string& path, std::string_view text,
                                 int mode = 0644) = 0;
  virtual Result<void> RemoveFile(const std::string& path) = 0;
  /// Removes the folder if it is empty; whether it did.
  virtual bool RemoveEmptyFolder(const std::string& path) = 0;
  /// Makes the folder and those above it that are missing.
  virtual Result<void> MakeFolders(const std::string& path) = 0;
  /// A new folder of setup's own, which only this user can read.
  virtual Result<std::string> MakeTempFolder() = 0;
  /// What path names, following symbolic links (Stat) or not (Lstat); a path that does not exist
  /// fails with ErrorCode::kNotFound.
  virtual Result<Kind> Stat(const std::string& path) = 0;
  virtual Result<Kind> Lstat(const std::string& path) = 0;
  /// The path with every symbolic link along it replaced by its target.
  virtual Result<std::string> Resolve(const std::string& path) = 0;
  /// Whether path is a file this user may run.
  virtual bool IsExecutable(const std::string& path) = 0;
  /// The owner of path, when that is neither this user nor the administrator.
  virtual std::optional<std::string> ForeignOwner(const std::string& path) = 0;

  // The Windows registry: the default value of a key.
  virtual std::optional<std::string> RegistryValue(Hive hive, const std::string& key) = 0;
  virtual Result<void> SetRegistryValue(Hive hive, const std::string& key,
                                        const std::string& value) = 0;
  virtual Result<void> DeleteRegistryKey(Hive hive, const std::string& key) = 0;

  // Programs and the environment.
  virtual Ran Run(const Invocation& invocation) = 0;
  /// Where the program called name is: on path_list, or on setup's own PATH.
  virtual std::optional<std::string> LookPath(
      const std::string& name, const std::optional<std::string>& path_list = std::nullopt) = 0;
  /// The GnuPG the host would use with the given environment, as the host finds it.
  virtual Result<std::string> FindGpg(const Variables& environment) = 0;
  /// The environment setup was started with.
  virtual Variables Environment() = 0;
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  /// Reads a small text file whole: at most max bytes, or fails saying so.
  Result<std::string> ReadSmallFile(const std::string& path, std::size_t max = 1 << 20);
};

}  // namespace quenlow::setup
