// quenlow: the native-messaging host that a browser starts for its password extension.
#include <new>
#include <span>

#include "cmd/quenlow/flags.h"
#include "cmd/quenlow/log.h"
#include "host/run.h"
#include "host/version.h"
#include "login/gpg.h"
#include "pass/disk.h"
#include "pass/walk.h"
#include "platform/confine.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/protect.h"
#include "platform/threads.h"

namespace {

using namespace quenlow;

int RunHost(int argc, char** argv) {
  (void)platform::ProtectProcess();
  // The walk's threads take the stack they need, and no more heaps than an address-space limit
  // leaves room for, so that a listing fits a small limit (a browser's sandbox, a container's).
  // (The CPUs the affinity mask allows bound the heaps: how many of them the control group's
  // quota leaves is found by the first walk, which a -v or a get never starts.)
  platform::SetThreadResources(pass::kWalkThreadStack, platform::AllowedCpus());
  platform::RestoreDefaultSignals();
  platform::SilenceLibraryOutput();  // one log line per run, and nothing else
#if defined(QUENLOW_STATIC_LIBC)
  platform::UseBuiltInUserDatabase();  // the system's modules are built for its own C library
#endif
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

  cmd::RunLog log;
  // Both stop their work when the browser goes: nobody is left to read the reply.
  pass::DiskStoreResolver stores(System::Current(), platform::StandardOutputHandle());
  login::GpgDecrypter decrypter(platform::StandardOutputHandle());
  auto result = host::Run(platform::StandardInput(), platform::StandardOutput(),
                          host::Services{stores, decrypter, confinement, log});
  const bool clean = result || result.error().code == ErrorCode::kEndOfInput;
  if (auto message = log.Message(clean ? nullptr : &result.error().message)) cmd::Log(*message);
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunHost(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory outside a request, where the loop could not reply.
    quenlow::platform::WriteStandardError("[Quenlow] out of memory\n");
    return 1;
  }
}
