#include "login/recipients.h"

#include <algorithm>
#include <cstdint>

#include "base/hex.h"

namespace quenlow::login {
namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    out += kUpperHexDigits[b >> 4];
    out += kUpperHexDigits[b & 15];
  }
  return out;
}

constexpr std::string_view kArmourBegin = "-----BEGIN PGP MESSAGE-----";

// The value of a base64 digit, or -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The binary data of an ASCII-armoured message (RFC 9580, section 6.2): after the begin line,
// the header lines ("Version: ...", holding ":", which base64 never does) and a blank line, the
// base64 lines up to the checksum ("=...") or the end line. As much as text holds: the head of
// a long entry decodes to its first packets.
std::string Dearmour(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t at = text.find('\n');
  while (at != std::string_view::npos && at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at + 1), text.size());
    std::string_view line = text.substr(at + 1, end - at - 1);
    at = end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.find(':') != std::string_view::npos) continue;
    if (line.front() == '=' || line.front() == '-') break;  // the checksum, the end line
    for (char c : line) {
      const int v = Base64Value(c);
      if (v < 0) continue;  // padding, spaces
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      if (++count == 4) {
        out += static_cast<char>(bits >> 16);
        out += static_cast<char>((bits >> 8) & 0xFF);
        out += static_cast<char>(bits & 0xFF);
        bits = 0;
        count = 0;
      }
    }
  }
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>((bits >> 2) & 0xFF);
  } else if (count == 2) {
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

// The packet tags that begin a message's encrypted data.
bool IsEncryptedData(int tag) { return tag == 9 || tag == 18 || tag == 20; }

constexpr char kNotOpenPgp[] = "not OpenPGP data";
constexpr char kNotEncrypted[] = "not an encrypted message";

// A public-key encrypted session key packet's recipient: versions 3 and 2 (which GnuPG reads as
// 3) name a key id, version 6 a key version and fingerprint (none for a hidden recipient). A
// packet this reader can't name a key of may be for any key: it counts as hidden.
void ReadSessionKeyPacket(std::string_view body, Recipients& out) {
  const bool hidden_before = out.hidden;
  out.hidden = true;  // until a key is named
  if (body.empty()) return;
  const auto version = static_cast<unsigned char>(body[0]);
  std::string id;
  if ((version == 3 || version == 2) && body.size() >= 9) {
    id = Hex(body.substr(1, 8));
  } else if (version == 6 && body.size() >= 2) {
    const auto n = static_cast<unsigned char>(body[1]);
    if (n == 0 || body.size() < 2u + n) {
      out.hidden = true;
      return;
    }
    const auto key_version = static_cast<unsigned char>(body[2]);
    const std::string_view fingerprint = body.substr(3, n - 1u);
    if (fingerprint.size() < 8) return;
    // A version 4 key's id ends its fingerprint; a version 6 key's begins it.
    id = Hex(key_version == 4 ? fingerprint.substr(fingerprint.size() - 8)
                              : fingerprint.substr(0, 8));
  } else {
    return;
  }
  if (id != std::string(16, '0')) out.key_ids.push_back(id);
  out.hidden = hidden_before || id == std::string(16, '0');
}

}  // namespace

Result<Recipients> ReadRecipients(std::string_view data) {
  std::string binary;
  if (!data.empty() && (static_cast<unsigned char>(data[0]) & 0x80) == 0) {
    // ASCII armour, after any blank space.
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || !data.substr(first).starts_with(kArmourBegin))
      return Fail(kNotOpenPgp);
    binary = Dearmour(data.substr(first));
    data = binary;
  }
  if (data.empty() || (static_cast<unsigned char>(data[0]) & 0x80) == 0) return Fail(kNotOpenPgp);
  Recipients out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const auto head = static_cast<unsigned char>(data[pos++]);
    if ((head & 0x80) == 0) return Fail(kNotOpenPgp);
    int tag;
    std::uint64_t length = 0;
    bool to_end = false;
    auto need = [&](std::size_t n) { return data.size() - pos >= n; };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[pos + i]); };
    if (head & 0x40) {
      tag = head & 0x3F;
      if (!need(1)) return Fail(kNotEncrypted);
      const unsigned o1 = byte(0);
      if (o1 < 192) {
        length = o1, pos += 1;
      } else if (o1 < 224) {
        if (!need(2)) return Fail(kNotEncrypted);
        length = ((o1 - 192) << 8) + byte(1) + 192u, pos += 2;
      } else if (o1 == 255) {
        if (!need(5)) return Fail(kNotEncrypted);
        length = (std::uint64_t{byte(1)} << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
        pos += 5;
      } else {
        // A partial length: only data packets have those, and they end the search.
        if (IsEncryptedData(tag)) return out;
        return Fail(kNotEncrypted);
      }
    } else {
      tag = (head >> 2) & 0x0F;
      switch (head & 3) {
        case 0:
          if (!need(1)) return Fail(kNotEncrypted);
          length = byte(0), pos += 1;
          break;
        case 1:
          if (!need(2)) return Fail(kNotEncrypted);
          length = (byte(0) << 8) | byte(1), pos += 2;
          break;
        case 2:
          if (!need(4)) return Fail(kNotEncrypted);
          length = (std::uint64_t{byte(0)} << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
          pos += 4;
          break;
        default:
          to_end = true;
      }
    }
    if (IsEncryptedData(tag)) return out;
    if (to_end || length > data.size() - pos) return Fail(kNotEncrypted);
    const std::string_view body = data.substr(pos, static_cast<std::size_t>(length));
    if (tag == 1) {
      ReadSessionKeyPacket(body, out);
    } else if (tag == 3) {
      out.passphrase = true;
    } else if (tag != 10) {
      // Anything but session keys and marker packets before the encrypted data: no encrypted
      // message (a signature, a key, a literal text).
      return Fail(kNotEncrypted);
    }
    pos += static_cast<std::size_t>(length);
  }
  return Fail(kNotEncrypted);
}

}  // namespace quenlow::login
