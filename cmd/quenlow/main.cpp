// quenlow: the native-messaging host that a browser starts for its password extension.
#include <span>

#include "cmd/quenlow/flags.h"
#include "cmd/quenlow/log.h"
#include "host/run.h"
#include "host/version.h"
#include "login/gpg.h"
#include "pass/disk.h"
#include "platform/confine.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/protect.h"

int main(int argc, char** argv) {
  using namespace quenlow;
  (void)platform::ProtectProcess();
  platform::RestoreDefaultSignals();
  platform::SilenceLibraryOutput();  // one log line per failure, and nothing else
  platform::SystemConfinement confinement;
  confinement.Narrow("stdio rpath proc exec getpw");

  auto flags = cmd::ParseFlags(std::span<const char* const>(argv, argc));
  switch (flags.outcome) {
    case cmd::FlagResult::Outcome::kHelp:
    case cmd::FlagResult::Outcome::kError:
      platform::WriteStandardError(flags.diagnostics);
      return 2;
    case cmd::FlagResult::Outcome::kVersion:
      return platform::StandardOutput().Write(host::kVersionLine) ? 0 : 1;
    case cmd::FlagResult::Outcome::kRun:
      break;
  }

  struct : host::Log {
    void Write(std::string_view message) override { cmd::Log(message); }
  } log;
  pass::DiskStoreResolver stores;
  login::GpgDecrypter decrypter(platform::StandardOutputHandle());
  auto result = host::Run(platform::StandardInput(), platform::StandardOutput(),
                          host::Services{stores, decrypter, confinement, log});
  if (result || result.error().code == ErrorCode::kEndOfInput) return 0;
  cmd::Log(result.error().message);
  return 1;
}
