// The keys an encrypted entry is encrypted to, read from its OpenPGP packets without decrypting
// anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quenlow::login {

struct Recipients {
  /// The 64-bit key ids of the public keys the entry is encrypted to, as 16 upper-case hex
  /// digits, in the order of the entry's packets.
  std::vector<std::string> key_ids;
  /// Whether a recipient may be any key: hidden (a key id of zeros, or none given), or named in a
  /// form this reader does not know. Only a decryption tells whether it is one of yours.
  bool hidden = false;
  /// Whether the entry can also be opened with a passphrase alone.
  bool passphrase = false;
};

/// Reads the packets at the start of OpenPGP data up to its encrypted data, binary or in ASCII
/// armour ("-----BEGIN PGP MESSAGE-----", as `pass` writes with PASSWORD_STORE_GPG_OPTS=--armor).
/// Fails with "not OpenPGP data" for anything else, and with "not an encrypted message" for
/// OpenPGP data that holds no encrypted data, or ends before it.
Result<Recipients> ReadRecipients(std::string_view data);

}  // namespace quenlow::login
