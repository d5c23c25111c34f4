/*
 * Runs a table of texts through Escaped with its default setting and compares whole results, then
 * checks one line with backslashes kept.
 */
#include "base/escape.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(Escaped, NothingLeftThatMovesALineOrSteersATerminal) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x9B"
  // written together with "8mb" would swallow the 8. The C0 text passes its length, 6, since the
  // NUL inside it would otherwise end the string.
  const Case cases[] = {
      {"plain", "Invalid action", "Invalid action"},
      {"line breaks and tabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"the backslash itself, so that an escape can't be forged", "a\\x1b", "a\\\\x1b"},
      {"C0 controls and DEL", std::string("\x1b[2J\x00\x7f", 6), "\\x1b[2J\\x00\\x7f"},
      {"C1 controls: CSI, NEL",
       "a\xC2\x9B"
       "8mb\xC2\x85",
       "a\\u009b8mb\\u0085"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"bidirectional controls",
       "\xE2\x80\xAE"
       "gpg.exe\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
       "\\u202egpg.exe\\u2066\\u2069\\u200f\\u061c"},
      {"bytes that are not UTF-8", "caf\xE9 \x9B\xC3", "caf\\xe9 \\x9b\\xc3"},
      {"the rest of UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91 \xC2\xA0",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91 \xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.text), c.shown) << c.name;
  // Lines for people keep a backslash as it is, and escape the rest alike.
  EXPECT_EQ(Escaped("C:\\Users\\a\nb\x1b", true), "C:\\Users\\a\\nb\\x1b");
}

}  // namespace
}  // namespace quenlow
