// Reading the fields of a decrypted entry.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "base/system.h"
#include "login/login.h"

namespace quenlow::login {

/// The longest line of an entry that is read, its line feed included.
inline constexpr std::size_t kMaxLine = 65536;

/// The Login in a decrypted entry: line 1 the password, byte for byte; the last user-name line
/// ("login:", "username:", "user:" in any case); the first URL line with a value ("url:", "link:",
/// "website:", "web:", "site:"); the one-time code of the last line that yields one. Reading stops
/// at the end of the text or a failed read; a later line longer than kMaxLine (a long note, say)
/// is skipped, and the lines after it are read.
///
/// Fails where the reply could only carry a changed secret: when the first line is longer than
/// kMaxLine, or the password, the user name or a one-time secret line is not valid UTF-8.
Result<Login> ParseLogin(Reader& text, std::time_t now = std::time(nullptr));

/// Sets login's otp and otp_label from an "otpauth" key URI line or a "totp:" / "totp-secret:"
/// line. Other lines change nothing and succeed; a line of either form that yields no code
/// changes nothing and fails.
Result<void> ParseTotp(std::string_view line, Login& login, std::time_t now = std::time(nullptr));

/// The user name that an entry identifier implies: the last element of its path, or the empty
/// string when it holds no separator.
std::string GuessUsername(std::string_view entry, const System& sys = System::Current());

}  // namespace quenlow::login
