/*
 * Runs ParseFlags over a table of command lines and compares both the outcome and the exact
 * diagnostics. The rows cover the spellings of a boolean, the places where parsing stops, repeated
 * options, help and usage errors.
 */
#include "cmd/quenlow/flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenlow::cmd {
namespace {

using O = FlagResult::Outcome;

TEST(ParseFlags, Table) {
  // Spelled out rather than taken from Usage, so that a change to that text fails the help and
  // error rows.
  const std::string usage = "Usage of /usr/bin/quenlow:\n  -v\tprint version and exit\n";
  struct Case {
    std::vector<const char*> args;  // after the program's name
    O outcome;
    std::string diagnostics;
  };
  // A value counts only after "=", so in {"-v", "false"} the second argument merely ends the
  // options and the outcome stays kVersion. Likewise "extra" hides the -x after it, while {"-v",
  // "-x"} is an error.
  const Case cases[] = {
      {{}, O::kRun, ""},
      {{"-v"}, O::kVersion, ""},
      {{"--v"}, O::kVersion, ""},
      {{"-v", "extra", "-x"}, O::kVersion, ""},
      {{"chrome-extension://abc/", "-v"}, O::kRun, ""},
      {{"-v=false"}, O::kRun, ""},
      {{"-v=0"}, O::kRun, ""},
      {{"--v=F"}, O::kRun, ""},
      {{"-v=1"}, O::kVersion, ""},
      {{"-v=t"}, O::kVersion, ""},
      {{"-v=TRUE"}, O::kVersion, ""},
      {{"-v=True"}, O::kVersion, ""},
      {{"-v=true", "-v=false"}, O::kRun, ""},
      {{"-v", "false"}, O::kVersion, ""},
      {{"-", "-v"}, O::kRun, ""},
      {{"", "-v"}, O::kRun, ""},
      {{"--", "-v"}, O::kRun, ""},
      {{"--", "-x"}, O::kRun, ""},
      {{"-x"}, O::kError, "flag provided but not defined: -x\n" + usage},
      {{"--verbose=3"}, O::kError, "flag provided but not defined: -verbose\n" + usage},
      {{"-V"}, O::kError, "flag provided but not defined: -V\n" + usage},
      {{"-v", "-x"}, O::kError, "flag provided but not defined: -x\n" + usage},
      {{"-h"}, O::kHelp, usage},
      {{"--help"}, O::kHelp, usage},
      {{"-help=yes"}, O::kHelp, usage},
      {{"-v=yes"}, O::kError, "invalid boolean value \"yes\" for -v: parse error\n" + usage},
      {{"-v="}, O::kError, "invalid boolean value \"\" for -v: parse error\n" + usage},
      {{"---v"}, O::kError, "bad flag syntax: ---v\n" + usage},
      {{"-=v"}, O::kError, "bad flag syntax: -=v\n" + usage},
      {{"--=1"}, O::kError, "bad flag syntax: --=1\n" + usage},
  };
  for (const auto& c : cases) {
    // ParseFlags skips element 0, so without a program name the first argument of a row would go
    // unread.
    std::vector<const char*> argv{"/usr/bin/quenlow"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    FlagResult r = ParseFlags(argv);
    // The brackets keep an empty argument visible when a row fails: {"", "-v"} shows as " []
    // [-v]".
    std::string shown;
    for (const char* a : c.args) shown += std::string(" [") + a + "]";
    EXPECT_EQ(r.outcome, c.outcome) << shown;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << shown;
  }
}

}  // namespace
}  // namespace quenlow::cmd
