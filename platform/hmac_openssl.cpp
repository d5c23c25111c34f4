// HMAC (RFC 2104) over OpenSSL's SHA-1, SHA-256 and SHA-512.
//
// The digests come from OpenSSL's direct implementations rather than through its EVP layer:
// going through EVP pulls every provider and algorithm of a static libcrypto into the program,
// five megabytes that every start of the host pays for in page faults, while a "get" needs three
// digests. The HMAC construction itself is the few lines of RFC 2104 below, checked against the
// RFC 4231 and RFC 2202 test vectors.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>

#include "base/wipe.h"
#include "platform/hmac.h"

namespace quenlow::platform {
namespace {

template <class Ctx, int (*Init)(Ctx*), int (*Update)(Ctx*, const void*, size_t),
          int (*Final)(unsigned char*, Ctx*), std::size_t Block, std::size_t Size>
std::vector<std::uint8_t> HmacWith(std::string_view key, std::string_view message) {
  std::array<unsigned char, Block> k{};
  if (key.size() > Block) {
    Ctx c;
    Init(&c);
    Update(&c, key.data(), key.size());
    Final(k.data(), &c);
  } else {
    std::copy(key.begin(), key.end(), k.begin());
  }
  std::array<unsigned char, Block> pad;
  std::array<unsigned char, Size> inner;
  Ctx c;
  for (std::size_t i = 0; i < Block; ++i) pad[i] = k[i] ^ 0x36;
  Init(&c);
  Update(&c, pad.data(), Block);
  Update(&c, message.data(), message.size());
  Final(inner.data(), &c);
  for (std::size_t i = 0; i < Block; ++i) pad[i] = k[i] ^ 0x5c;
  std::vector<std::uint8_t> out(Size);
  Init(&c);
  Update(&c, pad.data(), Block);
  Update(&c, inner.data(), Size);
  Final(out.data(), &c);
  // The key material does not outlive the call.
  Wipe(k.data(), k.size());
  return out;
}

}  // namespace

std::vector<std::uint8_t> Hmac(HashAlgorithm algorithm, std::string_view key,
                               std::string_view message) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return HmacWith<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, 64, 32>(key, message);
    case HashAlgorithm::kSha512:
      return HmacWith<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final, 128, 64>(key, message);
    case HashAlgorithm::kSha1:
      break;
  }
  return HmacWith<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, 64, 20>(key, message);
}

}  // namespace quenlow::platform
