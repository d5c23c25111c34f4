/*
 * Pins the exact bytes of JSON strings and of list, login and error replies. One test fixes each
 * escape by literal expectations; the next takes those short forms as given and checks that
 * position in a long string changes nothing.
 */
#include "host/reply.h"

#include <gtest/gtest.h>

namespace quenlow::host {
namespace {

TEST(Reply, EscapesExactlyTheListedCharacters) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain / text ~ DEL\x7f", "\"plain / text ~ DEL\x7f\""},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0b\x0c\x1f", 6), R"("\u0000\u0001\u0008\u000b\u000c\u001f")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xAA",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xAA\""},
      {"a\xFF"
       "b\xE2\x82"
       "c\xED\xA0\x80",
       R"("a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(Reply, EachByteIsEscapedWhereverItStandsInALongName) {
  // Sixteen bytes at a time are stepped over where none needs a look: a byte that does is found at
  // every place of a long name, and the size said is the size written.
  const std::string specials[] = {
      "\"",   "\\",           "<", ">", "&", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xC3\xA9",
      "\xFF", "\xE2\x80\xA8", " ", "~"};
  for (const std::string& special : specials) {
    // Places 0 to 15 and 16 to 31 fall in the first two blocks of sixteen, 32 to 39 in the padded
    // rest; at 15, a multi-byte character straddles two blocks.
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string in = std::string(at, 'a') + special + std::string(39 - at, 'z');
      std::string alone;
      AppendJsonString(alone, special);
      std::string out;
      AppendJsonString(out, in);
      EXPECT_EQ(out, "\"" + std::string(at, 'a') + alone.substr(1, alone.size() - 2) +
                         std::string(39 - at, 'z') + "\"")
          << testing::PrintToString(in);
      // ListEntryCost budgets entries by this size, so it must match what is written.
      EXPECT_EQ(JsonStringSize(in), out.size());
    }
  }
}

TEST(Reply, Forms) {
  EXPECT_EQ(ListReply(std::vector<std::string>{}).payload, "[]\n");
  EXPECT_EQ(ListReply(std::vector<std::string>{"default:a", "w:b/c"}).payload,
            "[\"default:a\",\"w:b/c\"]\n");
  EXPECT_EQ(LoginReply(login::Login{}), R"({"u":"","p":"","digits":"","label":"","url":""})"
                                        "\n");
  // LoginReply reserves these 48 fixed bytes plus six for each input byte; a longer fixed part
  // needs a larger reserve there.
  EXPECT_EQ(LoginReply(login::Login{}).size(), 48u);
  EXPECT_EQ(
      LoginReply(login::Login{"alice", "p<&>w", "123456", "Issuer:alice", "https://x"}),
      R"({"u":"alice","p":"p\u003c\u0026\u003ew","digits":"123456","label":"Issuer:alice","url":"https://x"})"
      "\n");
  EXPECT_EQ(ErrorReply("Invalid action"), "\"Invalid action\"\n");
  EXPECT_EQ(ErrorReply("exit status 2\nline one\nline two\n"),
            "\"exit status 2\\nline one\\nline two\\n\"\n");
}

}  // namespace
}  // namespace quenlow::host
