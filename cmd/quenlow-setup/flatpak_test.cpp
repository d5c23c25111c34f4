/*
 * Checks that LaunchedHost recovers the path given to FlatpakLauncher and names no host for
 * altered texts.
 */
#include "cmd/quenlow-setup/flatpak.h"

#include <gtest/gtest.h>

namespace quenlow::setup {
namespace {

TEST(FlatpakLauncher, ReadBackIsTheHostItWasWrittenFor) {
  // The third path needs the quote escape; the fourth has characters the shell would expand
  // outside single quotes.
  for (const std::string host : {"/usr/bin/quenlow", "/home/a b/.local/bin/quenlow",
                                 "/opt/it's \"q\"/quenlow", "/x/$HOME`"}) {
    EXPECT_EQ(LaunchedHost(FlatpakLauncher(host)), host) << host;
  }
}

TEST(FlatpakLauncher, AnyOtherTextNamesNoHost) {
  const std::string good = FlatpakLauncher("/usr/bin/quenlow");
  // The number 10 is the length of the first line with its newline, so the added command lands
  // right after it.
  const std::string cases[] = {
      "",
      "#!/bin/sh\nexec /home/u/evil \"$@\"\n",
      good + "rm -rf ~\n",                            // a line added
      "#!/bin/sh\ntouch /tmp/x\n" + good.substr(10),  // a command before it
      good.substr(0, good.size() - 1) + "; evil\n",   // more after the host
      std::string(good).replace(good.find("exec"), 4, "eval"),
  };
  for (const std::string& text : cases) EXPECT_EQ(LaunchedHost(text), std::nullopt) << text;
}

}  // namespace
}  // namespace quenlow::setup
