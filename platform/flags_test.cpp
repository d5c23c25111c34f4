/*
 * Runs ParseFlags over a table of argument lists and checks both the outcome and the exact
 * diagnostic text. Each row becomes a full argv with a program name in front and is parsed on its
 * own; the checks don't stop the loop, so one failing row does not hide the rest.
 */
#include "platform/flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenlow::platform {
namespace {

using O = FlagResult::Outcome;

TEST(ParseFlags, Table) {
  // Holds the same path that the loop below puts first in argv; the two must change together.
  const std::string usage = "Usage of /usr/bin/quenlow:\n  -v\tprint version and exit\n";
  struct Case {
    std::vector<const char*> args;  // after the program's name
    O outcome;
    std::string diagnostics;
  };
  // Parsing ends at the first argument that is no flag, so {"-v", "extra", "-x"} never reaches the
  // undefined -x, while {"-v", "-x"} does and is an error although -v came first.
  const Case cases[] = {
      {{}, O::Run, ""},
      {{"-v"}, O::Version, ""},
      {{"--v"}, O::Version, ""},
      {{"-v", "extra", "-x"}, O::Version, ""},
      {{"chrome-extension://abc/", "-v"}, O::Run, ""},
      {{"-v=false"}, O::Run, ""},
      {{"-v=0"}, O::Run, ""},
      {{"--v=F"}, O::Run, ""},
      {{"-v=1"}, O::Version, ""},
      {{"-v=t"}, O::Version, ""},
      {{"-v=TRUE"}, O::Version, ""},
      {{"-v=True"}, O::Version, ""},
      {{"-v=true", "-v=false"}, O::Run, ""},
      {{"-v", "false"}, O::Version, ""},
      {{"-", "-v"}, O::Run, ""},
      {{"", "-v"}, O::Run, ""},
      {{"--", "-v"}, O::Run, ""},
      {{"--", "-x"}, O::Run, ""},
      {{"-x"}, O::Error, "flag provided but not defined: -x\n" + usage},
      {{"--verbose=3"}, O::Error, "flag provided but not defined: -verbose\n" + usage},
      {{"-V"}, O::Error, "flag provided but not defined: -V\n" + usage},
      {{"-v", "-x"}, O::Error, "flag provided but not defined: -x\n" + usage},
      {{"-h"}, O::Help, usage},
      {{"--help"}, O::Help, usage},
      {{"-help=yes"}, O::Help, usage},
      {{"-v=yes"}, O::Error, "invalid boolean value \"yes\" for -v: parse error\n" + usage},
      {{"-v="}, O::Error, "invalid boolean value \"\" for -v: parse error\n" + usage},
      {{"---v"}, O::Error, "bad flag syntax: ---v\n" + usage},
      {{"-=v"}, O::Error, "bad flag syntax: -=v\n" + usage},
      {{"--=1"}, O::Error, "bad flag syntax: --=1\n" + usage},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"/usr/bin/quenlow"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    FlagResult r = ParseFlags(argv);
    std::string shown;
    // The brackets keep an empty argument visible: {"", "-v"} is shown as " [] [-v]".
    for (const char* a : c.args) shown += std::string(" [") + a + "]";
    EXPECT_EQ(r.outcome, c.outcome) << shown;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << shown;
  }
}

}  // namespace
}  // namespace quenlow::platform
