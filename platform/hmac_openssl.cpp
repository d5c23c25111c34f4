#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/hmac.h"

namespace quenlow::platform {

std::vector<std::uint8_t> Hmac(HashAlgorithm algorithm, std::string_view key,
                               std::string_view message) {
  // The host needs three digests and nothing that a configuration file could add; reading
  // the system's OpenSSL configuration would only slow every code down.
  static const bool initialised =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)initialised;
  const EVP_MD* md = algorithm == HashAlgorithm::SHA256   ? EVP_sha256()
                     : algorithm == HashAlgorithm::SHA512 ? EVP_sha512()
                                                          : EVP_sha1();
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (HMAC(md, key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(),
           &len) == nullptr) {
    return {};
  }
  out.resize(len);
  return out;
}

}  // namespace quenlow::platform
