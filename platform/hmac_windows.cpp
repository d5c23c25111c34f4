// HMAC from Windows' BCrypt.
// bcrypt.h builds on the types of windows.h.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/hmac.h"

namespace quenlow::platform {

// Gives an empty vector when a BCrypt call fails; a successful call gives 20, 32 or 64 bytes.
std::vector<std::uint8_t> Hmac(HashAlgorithm algorithm, std::string_view key,
                               std::string_view message) {
  LPCWSTR name = algorithm == HashAlgorithm::kSha256   ? BCRYPT_SHA256_ALGORITHM
                 : algorithm == HashAlgorithm::kSha512 ? BCRYPT_SHA512_ALGORITHM
                                                       : BCRYPT_SHA1_ALGORITHM;
  BCRYPT_ALG_HANDLE alg = nullptr;
  // The HMAC flag is what lets BCryptCreateHash take the key as its secret; without it the
  // provider computes plain hashes.
  if (BCryptOpenAlgorithmProvider(&alg, name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0) return {};
  std::vector<std::uint8_t> out;
  DWORD size = 0, got = 0;
  BCRYPT_HASH_HANDLE h = nullptr;
  // The digest length is asked of the provider, 32 for SHA-256, and h is created only if that
  // worked. The null object buffer leaves its allocation to BCrypt.
  if (BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got,
                        0) == 0 &&
      BCryptCreateHash(alg, &h, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                       static_cast<ULONG>(key.size()), 0) == 0) {
    out.resize(size);
    if (BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                       static_cast<ULONG>(message.size()), 0) != 0 ||
        BCryptFinishHash(h, out.data(), size, 0) != 0) {
      out.clear();
    }
    // The hash object goes before the provider it was made from.
    BCryptDestroyHash(h);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return out;
}

}  // namespace quenlow::platform
