#include "login/entry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/string_reader.h"

namespace quenlow::login {

void PrintTo(const Login& l, std::ostream* os) {
  *os << "{u=" << ::testing::PrintToString(l.username)
      << " p=" << ::testing::PrintToString(l.password)
      << " digits=" << ::testing::PrintToString(l.otp)
      << " label=" << ::testing::PrintToString(l.otp_label)
      << " url=" << ::testing::PrintToString(l.url) << "}";
}

namespace {

using testing::StringReader;

Login Parse(const std::string& text, std::time_t now = 59) {
  StringReader r(text, 4096);
  auto login = ParseLogin(r, now);
  if (!login) ADD_FAILURE() << "fails: " << login.error().message;
  return login.value_or(Login{});
}

const std::string kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // RFC 6238's key: 287082 at 59 s

TEST(ParseLogin, Fields) {
  struct Case {
    const char* name;
    std::string text;
    Login want;  // u, p, digits, label, url
  };
  const std::string long_line(65535, 'x');
  const Case cases[] = {
      {"three lines",
       "pw\nuser: alice\nurl: https://a.example\n",
       {"alice", "pw", "", "", "https://a.example"}},
      {"CRLF line ends",
       "pw\r\nuser: alice\r\nurl: https://a.example\r\n",
       {"alice", "pw", "", "", "https://a.example"}},
      {"password kept byte for byte",
       "  p w \t\nlogin:\tbob \xC2\xA0\n",
       {"bob", "  p w \t", "", "", ""}},
      {"key spellings", "pw\nUser:a\n", {"a", "pw", "", "", ""}},
      {"LOGIN", "pw\nLOGIN: b\n", {"b", "pw", "", "", ""}},
      {"username", "pw\nusername:c\n", {"c", "pw", "", "", ""}},
      {"folded long s",
       "pw\nu\xC5\xBF"
       "er: d\n",
       {"d", "pw", "", "", ""}},
      {"no key", "pw\n user: a\nuser : b\nuser name: c\nusers: d\n", {"", "pw", "", "", ""}},
      {"last user name wins, even empty", "pw\nuser: a\nlogin:\n", {"", "pw", "", "", ""}},
      {"first URL with a value", "pw\nurl:\nweb: w\nsite: s\n", {"", "pw", "", "", "w"}},
      {"website and link", "pw\nwebsites: no\nwebsite: yes\n", {"", "pw", "", "", "yes"}},
      {"first line is never a field", "user: root\n", {"", "user: root", "", "", ""}},
      {"empty text", "", {}},
      {"lone CR is no line end", "pw\ruser: a\r", {"", "pw\ruser: a", "", "", ""}},
      {"a CR inside a line stays", "pw\nuser: a\rb\n", {"a\rb", "pw", "", "", ""}},
      {"final line without a line feed", "pw\nuser: a", {"a", "pw", "", "", ""}},
      {"longest line is read", "pw\n" + long_line + "\nuser: a\n", {"a", "pw", "", "", ""}},
      {"over-long line is skipped, the lines after it read",
       "pw\nuser: a\n" + long_line + "x\nuser: b\nurl: u\n",
       {"b", "pw", "", "", "u"}},
      {"a note far over the limit, then the user name",
       "pw\n" + std::string(70000, 'n') + "\n" + std::string(200000, 'm') + "\nuser: late",
       {"late", "pw", "", "", ""}},
      {"an over-long last line without a line feed",
       "pw\nuser: a\n" + long_line + "xy",
       {"a", "pw", "", "", ""}},
      {"secret line, label from the user name",
       "pw\nuser: alice\nTOTP-Secret: " + kSecret + "  \n",
       {"alice", "pw", "287082", "alice", ""}},
      {"secret line, no user name", "pw\ntotp:" + kSecret + "\n", {"", "pw", "287082", "", ""}},
      {"key URI with its label",
       "pw\nuser: a\notpauth://totp/Issuer:alice?secret=" + kSecret + "&digits=8\n",
       {"a", "pw", "94287082", "Issuer:alice", ""}},
      {"blank label takes the user name",
       "pw\notpauth://totp/%20?secret=" + kSecret + "\nuser: a\n",
       {"a", "pw", "287082", "a", ""}},
      {"the last code wins",
       "pw\ntotp: " + kSecret + "\notpauth://totp/second?secret=" + kSecret + "&digits=7\n",
       {"", "pw", "4287082", "second", ""}},
      {"an invalid line after a valid one",
       "pw\notpauth://totp/first?secret=" + kSecret + "\ntotp: NOT BASE32\nurl: u\n",
       {"", "pw", "287082", "first", "u"}},
      {"forms that are no secret lines",
       "pw\n otpauth://totp/x?secret=" + kSecret + "\nOTPAUTH://totp/x?secret=" + kSecret +
           "\ntotp : " + kSecret + "\n",
       {"", "pw", "", "", ""}},
      {"grouped secret yields nothing",
       "pw\ntotp: GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ\nuser: u\n",
       {"u", "pw", "", "", ""}},
      {"key URI with trailing spaces",
       "pw\notpauth://totp/x?secret=" + kSecret + "  \n",
       {"", "pw", "", "", ""}},
      {"secret in the password line", kSecret + "\n", {"", kSecret, "", "", ""}},
      {"a secret line is also a field line",
       "pw\nurl: otpauth://totp/x?secret=" + kSecret + "\n",
       {"", "pw", "", "", "otpauth://totp/x?secret=" + kSecret}},
      {"bytes that are not UTF-8 in a field that is no secret",
       "pw\nurl: \xFF\nuser: \xFF\nuser: a\n",
       {"a", "pw", "", "", "\xFF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.want) << c.name;
}

TEST(ParseLogin, NoSecretIsChangedOnItsWayToTheReply) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {std::string(65536, 'x') + "\nuser: a\n",
       "The entry's first line, its password, is longer than 65536 bytes"},
      {std::string(200000, 'x'),
       "The entry's first line, its password, is longer than 65536 bytes"},
      {"p\xFFw\nuser: a\n", "The entry's password is not valid UTF-8"},
      {"\xC0\xAF\n", "The entry's password is not valid UTF-8"},      // an over-long "/"
      {"\xED\xA0\x80\n", "The entry's password is not valid UTF-8"},  // a surrogate
      {"pw\nuser: b\xE9\n", "The entry's user name is not valid UTF-8"},
      {"pw\ntotp: " + kSecret + "\xFF\n", "The entry's one-time secret is not valid UTF-8"},
      {"pw\notpauth://totp/\xFE?secret=" + kSecret + "\n",
       "The entry's one-time secret is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    StringReader r(c.text, 4096);
    auto login = ParseLogin(r, 59);
    ASSERT_FALSE(login.has_value()) << c.error;
    EXPECT_EQ(login.error().message, c.error);
  }
}

TEST(ParseLogin, AFailedReadEndsTheText) {
  StringReader r("pw\nuser: a\nurl: u\n", 1, 11);
  EXPECT_EQ(ParseLogin(r, 0).value_or(Login{}), (Login{"a", "pw", "", "", ""}));
}

TEST(GuessUsername, LastElementOfThePath) {
  struct Case {
    std::string entry, linux_want, windows_want;
  };
  const Case cases[] = {
      {"default:email/example/alice", "alice", "alice"},
      {"default:a/b/", "b", "b"},
      {"default:site/", "default:site", "default:site"},
      {"work:alice", "", ""},
      {"default:example.com\\bob", "", "bob"},
      {"work:/", "work:", "work:"},
      {"c:\\", "", "\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GuessUsername(c.entry, System::Linux()), c.linux_want) << c.entry;
    EXPECT_EQ(GuessUsername(c.entry, System::Windows()), c.windows_want) << c.entry;
  }
}

}  // namespace
}  // namespace quenlow::login
