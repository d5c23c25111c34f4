/*
 * Checks ParseKeyUri and OtpCode together against the published HOTP and TOTP test vectors, then
 * ParseKeyUri alone against a table of good and malformed URIs. DecodeBase32 is reached through
 * the secrets in those URIs. Times are passed in as numbers, so no result depends on the clock.
 */
#include "login/otp.h"

#include <gtest/gtest.h>

namespace quenlow::login {
namespace {

const std::string kSha1Key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
// The same digits run on to 32 bytes. Six full groups hold 30, and the last 2 bytes take 4
// characters and 4 of padding.
const std::string kSha256Key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
// 64 bytes: twelve full groups hold 60, and the last 4 bytes take 7 characters and one "=".
const std::string kSha512Key =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3T"
    "QOJQGEZDGNA=";

// A refused URI comes back as text with its reason, so a failing comparison shows why no code was
// made.
std::string code(const std::string& uri, std::uint64_t now = 0) {
  auto key = ParseKeyUri(uri);
  if (!key) return "invalid: " + key.error().message;
  return OtpCode(*key, now);
}

TEST(Otp, RFC4226HotpVectors) {
  const char* want[] = {"755224", "287082", "359152", "969429", "338314",
                        "254676", "287922", "162583", "399871", "520489"};
  for (int counter = 0; counter < 10; ++counter) {
    EXPECT_EQ(code("otpauth://hotp/x?secret=" + kSha1Key + "&counter=" + std::to_string(counter)),
              want[counter]);
  }
  // Without a counter: counter 0, whatever the time; the algorithm is always SHA-1.
  EXPECT_EQ(code("otpauth://hotp/x?secret=" + kSha1Key, 1234567890), "755224");
  // An algorithm in a hotp URI is ignored, so the code stays that of counter 0.
  EXPECT_EQ(code("otpauth://hotp/x?secret=" + kSha1Key + "&algorithm=SHA512"), "755224");
}

TEST(Otp, RFC6238TotpVectors) {
  struct Case {
    std::uint64_t time;
    const char *sha1, *sha256, *sha512;
  };
  // 1111111109 and 1111111111 are two seconds apart but fall on either side of 1111111110, a
  // multiple of 30, so they belong to steps 37037036 and 37037037. The first also gives a code
  // with a leading zero, and 20000000000 is a time beyond 32 bits.
  const Case cases[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code("otpauth://totp/x?digits=8&secret=" + kSha1Key, c.time), c.sha1);
    EXPECT_EQ(code("otpauth://totp/x?digits=8&algorithm=SHA256&secret=" + kSha256Key, c.time),
              c.sha256);
    EXPECT_EQ(code("otpauth://totp/x?digits=8&algorithm=SHA512&secret=" + kSha512Key, c.time),
              c.sha512);
  }
  // Six digits by default, the same code within one 30-second step, a longer period.
  EXPECT_EQ(code("otpauth://totp/x?secret=" + kSha1Key, 59), "287082");
  // 30 is the first second of step 1 and 59 its last, while 29 still belongs to step 0. The code
  // equals the HOTP one for counter 1, as both hash the same number.
  EXPECT_EQ(code("otpauth://totp/x?secret=" + kSha1Key, 30), "287082");
  EXPECT_NE(code("otpauth://totp/x?secret=" + kSha1Key, 29), "287082");
  // 119 / 60 is 1, the same step number and therefore the same code.
  EXPECT_EQ(code("otpauth://totp/x?period=60&secret=" + kSha1Key, 119), "287082");
  EXPECT_EQ(code("otpauth://totp/x?digits=1&secret=" + kSha1Key, 59), "2");
  // Ten digits show the whole number, 1094287082; the shorter codes above are its last digits,
  // 287082 and 2.
  EXPECT_EQ(code("otpauth://totp/x?digits=10&secret=" + kSha1Key, 59), "1094287082");
}

TEST(Otp, KeyURIs) {
  struct Case {
    std::string uri;
    bool valid;
    std::string label;
  };
  const std::string s = "secret=" + kSha1Key;
  // Where the reason isn't plain: without the cut at "#", the fragment would spoil the secret and
  // add a bad algorithm. "%0A" passes the control character check while escaped and is then
  // dropped as a line break by the base32 decoder, but "%20%20" makes 34 characters, not a
  // multiple of 8. Digits of 128 don't fit in 8 bits, whereas 0, 11 and -3 parse and fail the
  // range of 1 to 10. The period 18446744073709551616 is 2^64, one more than fits.
  const Case cases[] = {
      {"otpauth://totp/Issuer:alice?" + s, true, "Issuer:alice"},
      {"otpauth://totp/ACME%20Co:al%69ce+x?" + s + "&issuer=Other", true, "ACME Co:alice+x"},
      {"otpauth://totp/?" + s, true, ""},
      {"otpauth://totp/x?" + s + "#fragment&algorithm=bad", true, "x"},
      {"otpauth://totp/x?digits=8;" + s, true, "x"},
      {"otpauth://totp/x?%zz=1&" + s, true, "x"},             // a pair with a bad escape is skipped
      {"otpauth://totp/x?" + s + "&secret=AAAA", true, "x"},  // the first value counts
      {"otpauth://totp/x?secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq", true, "x"},
      {"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ%0AGEZDGNBVGY3TQOJQ", true, "x"},
      {"otpauth://totp/x?secret=NBSWY3DPEE======", true, "x"},
      {"otpauth://totp/x?algorithm=&digits=&period=&" + s, true, "x"},
      {"otpauth://totp/x?digits=%2B8&" + s, true, "x"},
      {"otpauth://totp?" + s, false, ""},  // no path
      {"otpauth://TOTP/x?" + s, false, ""},
      {"otpauth://totp:443/x?" + s, false, ""},
      {"otpauth://motp/x?" + s, false, ""},
      {"otpauthx://totp/x?" + s, false, ""},
      {"otpauth:totp/x?" + s, false, ""},
      {"otpauth://totp/%zz?" + s, false, ""},
      {"otpauth://totp/x", false, ""},
      {"otpauth://totp/x?secret=", false, ""},
      {"otpauth://totp/x?secret=NBSWY3DPEE", false, ""},        // unpadded
      {"otpauth://totp/x?secret=NBSWY3DP=EE=====", false, ""},  // padding inside
      {"otpauth://totp/x?secret=NBSWY3D1", false, ""},          // not the alphabet
      {"otpauth://totp/x?" + s + "%20%20", false, ""},          // trailing spaces
      {"otpauth://totp/x?algorithm=sha256&" + s, false, ""},
      {"otpauth://totp/x?algorithm=MD5&" + s, false, ""},
      {"otpauth://totp/x?digits=128&" + s, false, ""},
      {"otpauth://totp/x?digits=0&" + s, false, ""},
      {"otpauth://totp/x?digits=11&" + s, false, ""},
      {"otpauth://totp/x?digits=-3&" + s, false, ""},
      {"otpauth://totp/x?period=0&" + s, false, ""},
      {"otpauth://totp/x?period=-30&" + s, false, ""},
      {"otpauth://totp/x?period=18446744073709551616&" + s, false, ""},
      {"otpauth://hotp/x?counter=x&" + s, false, ""},
      {"otpauth://totp/x?\t" + s, false, ""},
  };
  for (const auto& c : cases) {
    auto key = ParseKeyUri(c.uri);
    EXPECT_EQ(key.has_value(), c.valid) << c.uri;
    // A refused URI has no label to compare; the empty ones in the table just fill the field.
    if (key && c.valid) {
      EXPECT_EQ(key->label, c.label) << c.uri;
    }
  }
  // 2^64 - 1 is the largest counter that fits, and it must arrive unchanged.
  EXPECT_EQ(ParseKeyUri("otpauth://hotp/x?counter=18446744073709551615&" + s)->counter,
            18446744073709551615u);
}

}  // namespace
}  // namespace quenlow::login
