// Decrypting entries through the user's GnuPG.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/system.h"
#include "login/decrypter.h"
#include "platform/file.h"

namespace quenlow::login {

/// Where GnuPG is looked for, in this order.
inline constexpr std::array<const char*, 8> kGpgCandidates = {
    "gpg2", "/bin/gpg2", "/usr/bin/gpg2", "/usr/local/bin/gpg2",
    "gpg",  "/bin/gpg",  "/usr/bin/gpg",  "/usr/local/bin/gpg",
};

/// On macOS, after those: where Homebrew on Apple silicon and MacPorts install GnuPG, folders a
/// browser started from the Dock has not on its PATH.
inline constexpr std::array<const char*, 4> kMacGpgCandidates = {
    "/opt/homebrew/bin/gpg2",
    "/opt/homebrew/bin/gpg",
    "/opt/local/bin/gpg2",
    "/opt/local/bin/gpg",
};

/// The candidates of the given system, in the order they are tried.
std::vector<const char*> GpgCandidates(const System& sys = System::Current());

/// The largest entry file that is decrypted, and the most decrypted text that is read: far more
/// than any entry holds, and a bound on what a broken or planted file can cost.
inline constexpr std::uint64_t kMaxEntryFile = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxPlaintext = 16 * 1024 * 1024;

/// How long a candidate's "--version" may take: it asks nobody anything.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{5000};

/// The first candidate that runs "--version" successfully within kProbeTimeLimit, as written in
/// the list (a bare name is looked up on PATH); or "Unable to detect the location of gpg binary".
/// A candidate that can't be started for want of descriptors, memory or processes ends the search
/// with that failure (ErrorCode::kOutOfResources). With an environment ("NAME=value" each), the
/// candidates run with it and a bare name is looked up on its PATH, as they would for a host
/// started with it.
Result<std::string> FindGpg(std::span<const char* const> candidates,
                            const std::optional<std::vector<std::string>>& environment = {});
/// FindGpg of this system's candidates.
Result<std::string> FindGpg();

/// Decrypts with the first GnuPG of GpgCandidates(), found anew for every entry. Decryption has no
/// time limit (a passphrase may take minutes), but when the stream given as ends_with (the host's
/// standard output) loses its reader meanwhile, GnuPG is killed and the decryption fails with
/// ErrorCode::kEndOfInput.
class GpgDecrypter : public Decrypter {
 public:
  explicit GpgDecrypter(std::optional<platform::File::Handle> ends_with = std::nullopt)
      : ends_with_(ends_with) {}
  /// Refuses an entry file larger than kMaxEntryFile; the decryption's text fails past
  /// kMaxPlaintext; the decryption succeeds only when GnuPG exits with 0 and its status lines
  /// say it decrypted the entry and ended.
  Result<std::unique_ptr<Decryption>> Start(platform::File& entry, std::string_view name) override;

 private:
  std::optional<platform::File::Handle> ends_with_;
};

}  // namespace quenlow::login
