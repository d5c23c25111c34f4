// Decrypting an entry: the seam between the host and the program that holds the keys.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "platform/file.h"

namespace quenlow::login {

/// One decryption under way.
class Decryption {
 public:
  virtual ~Decryption() = default;
  /// The decrypted text, as it comes.
  virtual Reader& Plaintext() = 0;
  /// Reads and drops what is left of the text, and waits for the decryption to end. A failed
  /// decryption gives how it ended, "\n", and what it said.
  virtual Result<void> Finish() = 0;
};

/// Starts decryptions.
class Decrypter {
 public:
  virtual ~Decrypter() = default;
  /// Starts decrypting the open entry file, which stays open; its owner closes it. name (the
  /// entry's identifier) is what failures call it.
  virtual Result<std::unique_ptr<Decryption>> Start(platform::File& entry,
                                                    std::string_view name) = 0;
};

}  // namespace quenlow::login
