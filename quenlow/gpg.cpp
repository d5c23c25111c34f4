// Decrypting an entry through the user's GnuPG.
#include <array>

#include "platform/process.h"
#include "platform/wipe.h"
#include "protector/protector.h"
#include "quenlow/login.h"

namespace quenlow {
Result<std::string> detectGPGBin(std::span<const char* const> candidates) {
  for (const char* candidate : candidates) {
    platform::Process::Options probe;
    probe.name = candidate;
    probe.args = {"--version"};
    auto p = platform::Process::Start(probe);
    if (!p) continue;
    auto status = (*p)->Wait();
    if (status && status->success()) return std::string(candidate);
  }
  return fail("Unable to detect the location of gpg binary");
}

Result<Login> readLoginGPG(platform::File& entry) {
  auto gpg = detectGPGBin();
  if (!gpg) return fail(gpg.error());
  platform::Process::Options o;
  o.name = *gpg;
  o.args = {"--decrypt", "--yes", "--quiet", "--batch", "-"};
  o.stdin_file = &entry;
  o.pipe_stdout = true;
  o.collect_stderr = true;
  auto started = platform::Process::Start(o);
  if (!started) return fail(started.error());
  platform::Process& p = **started;
  // From here on the host only reads the pipe, waits and replies.
  protector::Protect("stdio");

  Login login = parseLogin(p.Stdout());
  // Parsing may stop early, at an over-long line: read the rest, so that GnuPG is never left
  // blocked on a full pipe while the host waits for it to end.
  std::array<char, 8192> rest;
  for (;;) {
    auto n = p.Stdout().Read(rest);
    if (!n || *n == 0) break;
  }
  volatile char* r = rest.data();
  for (std::size_t i = 0; i < rest.size(); ++i) r[i] = 0;

  auto status = p.Wait();
  if (!status || !status->success()) {
    platform::Wipe(login.Password);
    platform::Wipe(login.OTP);
    std::string how = status ? status->Describe() : status.error().message;
    return fail(how + "\n" + p.Stderr());
  }
  return login;
}

}  // namespace quenlow
