/*
 * Checks Hmac against published vectors, comparing lower-case hex text so that a mismatch is
 * readable. The keys exercise both ways a key enters the construction: padded with zeros when it
 * fits the hash's block, and hashed first when it is longer.
 */
#include "platform/hmac.h"

#include <gtest/gtest.h>

namespace quenlow::platform {
namespace {

// Writes the high four bits first, two digits a byte: 0xb0 gives "b0", and 0x0b keeps its leading
// zero.
std::string Hex(const std::vector<std::uint8_t>& v) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (auto b : v) (s += d[b >> 4]) += d[b & 15];
  return s;
}

TEST(Hmac, RFC4231AndRFC2202Vectors) {
  // 131 bytes is longer than the 64-byte block of SHA-256 and the 128-byte block of SHA-512, so
  // one key serves both; 80 bytes is enough to pass SHA-1's 64.
  const std::string key20(20, '\x0b'), key131(131, '\xaa'), key80(80, '\xaa');
  // RFC 4231 test cases 1, 2 and 6 (a key longer than the block); RFC 2202 for SHA-1.
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha256, key20, "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha512, key20, "Hi There")),
            "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
            "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha256, "Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha256, key131,
                     "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha512, key131,
                     "Test Using Larger Than Block-Size Key - Hash Key First")),
            "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
            "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha1, key20, "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hex(Hmac(HashAlgorithm::kSha1, key80,
                     "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

}  // namespace
}  // namespace quenlow::platform
