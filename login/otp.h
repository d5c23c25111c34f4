// One-time passwords: "otpauth" key URIs, and HOTP (RFC 4226) and TOTP (RFC 6238) codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/hmac.h"

namespace quenlow::login {

/// A code generator read from a key URI.
struct OtpKey {
  enum class Kind { kTotp, kHotp } kind = Kind::kTotp;
  std::string label;   // the percent-decoded path without its leading "/"
  std::string secret;  // the decoded key
  platform::HashAlgorithm algorithm = platform::HashAlgorithm::kSha1;
  int digits = 6;
  std::uint64_t period = 30;  // seconds, for TOTP
  std::uint64_t counter = 0;  // for HOTP
};

/// Reads "otpauth://totp/LABEL?secret=...&algorithm=...&digits=...&period=..." (or "hotp" with
/// "counter"). Fails on any other scheme or host, a port, a missing or malformed secret, an
/// unknown algorithm, or a number out of range, and where no code could be given: an empty path,
/// digits outside 1 to 10, a period of 0.
Result<OtpKey> ParseKeyUri(std::string_view uri);

/// The code for the key at Unix time `now` (ignored for HOTP), zero-padded to its digits.
std::string OtpCode(const OtpKey& key, std::uint64_t now);

/// RFC 4648 base32 with "=" padding to a multiple of 8 characters. Line breaks are ignored.
Result<std::string> DecodeBase32(std::string_view s);

}  // namespace quenlow::login
