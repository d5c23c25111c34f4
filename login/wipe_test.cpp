// Whether a secret is left behind in memory the parser gives back: every block freed while an
// entry's lines are parsed is searched for the secret, in every form it takes on the way. This
// test replaces the global allocation functions, so it is a program of its own.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "login/entry.h"
#include "login/otp.h"

namespace {

// What the freed blocks are searched for while armed; set before arming.
const char* g_needles[4];
std::size_t g_needle_sizes[4];
int g_needle_count = 0;
std::atomic<bool> g_armed{false};
std::atomic<int> g_found{0};

void Search(void* p) {
  if (p == nullptr || !g_armed.load()) return;
  const std::size_t size = malloc_usable_size(p);
  for (int i = 0; i < g_needle_count; ++i) {
    if (size >= g_needle_sizes[i] && memmem(p, size, g_needles[i], g_needle_sizes[i]) != nullptr) {
      g_found.fetch_add(1);
    }
  }
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  Search(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace quenlow::login {
namespace {

// A secret long enough to live on the heap in every form: its base32 text, in upper and lower
// case, and the key it decodes to.
const std::string kKey = "a key of forty bytes, no shorter at all.";

std::string Base32(std::string_view raw) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint64_t bits = 0;
  int have = 0;
  for (unsigned char c : raw) {
    bits = bits << 8 | c;
    have += 8;
    while (have >= 5) out.push_back(kAlphabet[(bits >> (have -= 5)) & 31]);
  }
  if (have > 0) out.push_back(kAlphabet[(bits << (5 - have)) & 31]);
  while (out.size() % 8 != 0) out.push_back('=');
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Wipe, NoFormOfAOneTimeSecretIsLeftInMemoryGivenBack) {
  const std::string upper = Base32(kKey);
  const std::string lower = Lower(upper);
  ASSERT_EQ(kKey.size() % 5, 0u) << "no padding: the text is the key's whole form";
  g_needles[0] = kKey.data();
  g_needle_sizes[0] = kKey.size();
  g_needles[1] = upper.data();
  g_needle_sizes[1] = upper.size();
  g_needles[2] = lower.data();
  g_needle_sizes[2] = lower.size();
  g_needle_count = 3;
  const std::string lines[] = {
      "totp: " + lower,
      "TOTP-Secret:   " + upper + "  ",
      "otpauth://totp/Issuer:alice?secret=" + lower + "&period=30&digits=8",
      "otpauth://totp/a?secret=" + upper + "&secret=" + upper + "&algorithm=SHA256",
      // Lines that yield no code, with the secret read all the same.
      "otpauth://totp/a?secret=" + upper + "&algorithm=MD5",
      "otpauth://totp/a?secret=" + upper + "&digits=99",
      "otpauth://totp/a?secret=" + upper + "%zz&x=1",
  };
  for (const std::string& line : lines) {
    Login login;
    g_found = 0;
    g_armed = true;
    (void)ParseTotp(line, login, 59);
    g_armed = false;
    EXPECT_EQ(g_found.load(), 0) << line;
  }
  // The whole entry through the parser: only the line it was handed holds the secret.
  std::string entry = "pw\nuser: a\ntotp: " + upper + "\n";
  struct Text : Reader {
    std::string_view left;
    Result<std::size_t> Read(std::span<char> buf) override {
      const std::size_t n = std::min(buf.size(), left.size());
      std::memcpy(buf.data(), left.data(), n);
      left.remove_prefix(n);
      return n;
    }
  } text;
  text.left = entry;
  g_found = 0;
  g_armed = true;
  {
    auto login = ParseLogin(text, 59);
    ASSERT_TRUE(login.has_value());
    EXPECT_FALSE(login->otp.empty());
  }
  g_armed = false;
  EXPECT_EQ(g_found.load(), 0) << "the whole entry";
}

}  // namespace
}  // namespace quenlow::login
