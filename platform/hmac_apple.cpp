// HMAC from macOS's own CommonCrypto (part of libSystem).
#include <cstddef>
#include <cstdint>

#include "platform/hmac.h"

// From <CommonCrypto/CommonHMAC.h>, which not every SDK that builds for macOS ships; the
// function and its algorithm numbers are part of the system's stable interface.
extern "C" void CCHmac(std::uint32_t algorithm, const void* key, std::size_t key_length,
                       const void* data, std::size_t data_length, void* mac_out);

namespace quenlow::platform {
namespace {

constexpr std::uint32_t kCCHmacAlgSHA1 = 0;
constexpr std::uint32_t kCCHmacAlgSHA256 = 2;
constexpr std::uint32_t kCCHmacAlgSHA512 = 4;

}  // namespace

std::vector<std::uint8_t> Hmac(HashAlgorithm algorithm, std::string_view key,
                               std::string_view message) {
  std::uint32_t alg = kCCHmacAlgSHA1;
  std::size_t size = 20;
  if (algorithm == HashAlgorithm::kSha256) {
    alg = kCCHmacAlgSHA256;
    size = 32;
  } else if (algorithm == HashAlgorithm::kSha512) {
    alg = kCCHmacAlgSHA512;
    size = 64;
  }
  std::vector<std::uint8_t> out(size);
  CCHmac(alg, key.data(), key.size(), message.data(), message.size(), out.data());
  return out;
}

}  // namespace quenlow::platform
