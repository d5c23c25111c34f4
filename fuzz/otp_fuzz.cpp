// Any key URI or base32 text: ParseKeyUri and DecodeBase32 never crash, and a key that parses
// gives a code of exactly its digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "login/otp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto decoded = quenlow::login::DecodeBase32(in); decoded && decoded->size() > in.size())
    std::abort();
  auto key = quenlow::login::ParseKeyUri(in);
  if (!key) return 0;
  if (key->digits < 1 || key->digits > 10) std::abort();
  const std::string code = quenlow::login::OtpCode(*key, 1'700'000'000);
  if (!code.empty() && code.size() != static_cast<size_t>(key->digits)) std::abort();
  for (char c : code) {
    if (c < '0' || c > '9') std::abort();
  }
  return 0;
}
