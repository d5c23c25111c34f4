// quenlow: the native-messaging host that a browser starts for its password extension.
#include <span>

#include "platform/file.h"
#include "platform/flags.h"
#include "platform/log.h"
#include "protector/protector.h"
#include "quenlow/run.h"
#include "quenlow/version.h"

int main(int argc, char** argv) {
  using namespace quenlow;
  protector::Protect("stdio rpath proc exec getpw");

  auto flags = platform::ParseFlags(std::span<const char* const>(argv, argc));
  switch (flags.outcome) {
    case platform::FlagResult::Outcome::Help:
    case platform::FlagResult::Outcome::Error:
      platform::WriteStandardError(flags.diagnostics);
      return 2;
    case platform::FlagResult::Outcome::Version:
      return platform::StandardOutput().Write(kVersionLine) ? 0 : 1;
    case platform::FlagResult::Outcome::Run:
      break;
  }

  auto result = Run(platform::StandardInput(), platform::StandardOutput());
  if (result || isEOF(result.error())) return 0;
  platform::Log(result.error().message);
  return 1;
}
