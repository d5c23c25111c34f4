#include "login/recipients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace quenlow::login {
namespace {

// A version 3 session key packet for key id, in the new packet format, with a short fake key.
std::string SessionKey(std::string_view id, bool old_format = false) {
  std::string body = "\x03" + std::string(id) + "\x01" + std::string(10, '\x7f');
  if (old_format) return std::string("\x84") + static_cast<char>(body.size()) + body;
  return std::string("\xc1") + static_cast<char>(body.size()) + body;
}

const std::string kData = "\xd2\x05\x01xxxx";  // the start of encrypted data (tag 18)

TEST(ReadRecipients, KeyIdsUpToTheEncryptedData) {
  const std::string a = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  const std::string b = "\xfe\xdc\xba\x98\x76\x54\x32\x10";
  auto r = ReadRecipients(SessionKey(a) + SessionKey(b, true) + kData);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->key_ids, (std::vector<std::string>{"0123456789ABCDEF", "FEDCBA9876543210"}));
  EXPECT_FALSE(r->hidden);

  auto hidden = ReadRecipients(SessionKey(std::string(8, '\0')) + kData);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->key_ids.empty());
  EXPECT_TRUE(hidden->hidden);

  // Version 6: a version 4 key is named by its fingerprint, whose last 8 bytes are its id.
  std::string v6 = "\x06\x15\x04" + std::string(12, '\x11') + b + "\x01" + std::string(8, 'k');
  auto six = ReadRecipients(std::string("\xc1") + static_cast<char>(v6.size()) + v6 + kData);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->key_ids, (std::vector<std::string>{"FEDCBA9876543210"}));

  // Version 2, which GnuPG reads as 3; a version this reader does not know may be anyone's.
  std::string v2 = SessionKey(a);
  v2[2] = '\x02';
  auto two = ReadRecipients(v2 + kData);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->key_ids, (std::vector<std::string>{"0123456789ABCDEF"}));
  EXPECT_FALSE(two->hidden);
  std::string v9 = SessionKey(a);
  v9[2] = '\x09';
  auto nine = ReadRecipients(SessionKey(b) + v9 + kData);
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->key_ids, (std::vector<std::string>{"FEDCBA9876543210"}));
  EXPECT_TRUE(nine->hidden);
  // A friend's key and a hidden one: both told.
  auto both = ReadRecipients(SessionKey(b) + SessionKey(std::string(8, '\0')) + kData);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->key_ids, (std::vector<std::string>{"FEDCBA9876543210"}));
  EXPECT_TRUE(both->hidden);

  // A passphrase packet (tag 3) and a marker packet (tag 10) are passed over.
  auto mixed = ReadRecipients(std::string("\xca\x03PGP") + "\xc3\x04\x04\x09\x03\x01" + kData);
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(mixed->passphrase);
}

TEST(ReadRecipients, AsciiArmourIsReadAsItsPackets) {
  // The same packets in armour, as pass writes them with --armor: headers, a blank line, base64
  // in lines, a checksum; the same with CR LF line ends and without headers.
  const std::string id = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  const std::string binary = SessionKey(id) + kData;
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < binary.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, binary.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = v << 8 | (k < n ? static_cast<unsigned char>(binary[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) base64 += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    if (base64.size() % 65 == 64) base64 += '\n';
  }
  for (const std::string& armoured : {
           "\n-----BEGIN PGP MESSAGE-----\nVersion: GnuPG\nComment: x\n\n" + base64 +
               "\n=abcd\n-----END PGP MESSAGE-----\n",
           "-----BEGIN PGP MESSAGE-----\r\n\r\n" + base64 + "\r\n-----END PGP MESSAGE-----\r\n",
       }) {
    auto r = ReadRecipients(armoured);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->key_ids, std::vector<std::string>{"0123456789ABCDEF"});
  }
}

TEST(ReadRecipients, AnythingElseIsNamed) {
  const std::string id = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  const struct {
    std::string data;
    const char* error;
  } cases[] = {
      {"", "not OpenPGP data"},
      {"password\nuser: me\n", "not OpenPGP data"},
      {"-----BEGIN PGP MESSAGE-----\n", "not OpenPGP data"},  // armour holding nothing
      {"-----BEGIN PGP SIGNATURE-----\nabcd\n", "not OpenPGP data"},
      {SessionKey(id), "not an encrypted message"},                 // ends before its data
      {SessionKey(id).substr(0, 6), "not an encrypted message"},    // cut inside a packet
      {"\xc1", "not an encrypted message"},                         // cut inside a length
      {"\xc1\xff\x7f\xff\xff\xff", "not an encrypted message"},     // a length beyond the end
      {"\xcb\x05\x62\x01xyz" + kData, "not an encrypted message"},  // a literal text first
      {"\xc2\x03\x04\x00\x00", "not an encrypted message"},         // a signature
      {SessionKey(id) + "\x41", "not OpenPGP data"},                // a byte that is no packet
  };
  for (const auto& c : cases) {
    auto r = ReadRecipients(c.data);
    ASSERT_FALSE(r) << c.data;
    EXPECT_EQ(r.error().message, c.error) << c.data;
  }
}

}  // namespace
}  // namespace quenlow::login
