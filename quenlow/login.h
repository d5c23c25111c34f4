// Login retrieval: decrypting one entry through GnuPG and reading its fields.
#pragma once

#include <array>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "platform/system.h"
#include "quenlow/records.h"

namespace quenlow {

/// The longest line of an entry that is read, its line feed included.
inline constexpr std::size_t kMaxLine = 65536;

/// Where GnuPG is looked for, in this order.
inline constexpr std::array<const char*, 8> kGPGCandidates = {
    "gpg2", "/bin/gpg2", "/usr/bin/gpg2", "/usr/local/bin/gpg2",
    "gpg",  "/bin/gpg",  "/usr/bin/gpg",  "/usr/local/bin/gpg",
};

/// The first candidate that runs "--version" successfully, as written in the list (a bare name is
/// looked up on PATH); or "Unable to detect the location of gpg binary".
Result<std::string> detectGPGBin(std::span<const char* const> candidates = kGPGCandidates);

/// Decrypts the open entry file with the user's GnuPG and parses the text into a Login. The file
/// stays open; its owner closes it. A failed GnuPG gives how it ended, "\n", and its standard
/// error.
Result<Login> readLoginGPG(platform::File& entry);

/// The Login in a decrypted entry: line 1 the password, byte for byte; the last user-name line
/// ("login:", "username:", "user:" in any case); the first URL line with a value ("url:", "link:",
/// "website:", "web:", "site:"); the one-time code of the last line that yields one. Reading stops
/// at the end of the text, a failed read, or the first line longer than kMaxLine. Never fails.
Login parseLogin(platform::Reader& text, std::time_t now = std::time(nullptr));

/// Sets login's OTP and OTPLabel from an "otpauth" key URI line or a "totp:" / "totp-secret:"
/// line. Other lines change nothing and succeed; a line of either form that yields no code
/// changes nothing and fails.
Result<void> parseTotp(std::string_view line, Login& login, std::time_t now = std::time(nullptr));

/// The user name that an entry identifier implies: the last element of its path, or the empty
/// string when it holds no separator.
std::string guessUsername(std::string_view entry,
                          const platform::System& sys = platform::System::current());

}  // namespace quenlow
