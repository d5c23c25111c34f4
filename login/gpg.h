// Decrypting entries through the user's GnuPG.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "login/decrypter.h"
#include "platform/file.h"

namespace quenlow::login {

/// Where GnuPG is looked for, in this order.
inline constexpr std::array<const char*, 8> kGpgCandidates = {
    "gpg2", "/bin/gpg2", "/usr/bin/gpg2", "/usr/local/bin/gpg2",
    "gpg",  "/bin/gpg",  "/usr/bin/gpg",  "/usr/local/bin/gpg",
};

/// The first candidate that runs "--version" successfully, as written in the list (a bare name is
/// looked up on PATH); or "Unable to detect the location of gpg binary".
Result<std::string> FindGpg(std::span<const char* const> candidates = kGpgCandidates);

/// Decrypts with the first GnuPG of kGpgCandidates, found anew for every entry.
class GpgDecrypter : public Decrypter {
 public:
  Result<std::unique_ptr<Decryption>> Start(platform::File& entry) override;
};

}  // namespace quenlow::login
