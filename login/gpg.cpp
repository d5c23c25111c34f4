#include "login/gpg.h"

#include <array>

#include "base/wipe.h"
#include "platform/process.h"
#include "platform/protect.h"

namespace quenlow::login {
namespace {

class GpgDecryption : public Decryption {
 public:
  explicit GpgDecryption(std::unique_ptr<platform::Process> gpg) : gpg_(std::move(gpg)) {}

  Reader& Plaintext() override { return gpg_->Stdout(); }

  Result<void> Finish() override {
    // Parsing may stop early, at an over-long line: read the rest, so that GnuPG is never left
    // blocked on a full pipe while the host waits for it to end.
    std::array<char, 8192> rest;
    for (;;) {
      auto n = gpg_->Stdout().Read(rest);
      if (!n || *n == 0) break;
    }
    Wipe(rest.data(), rest.size());
    auto status = gpg_->Wait();
    if (status && status->Succeeded()) return {};
    std::string how = status ? status->Describe() : status.error().message;
    return Fail(how + "\n" + gpg_->Stderr());
  }

 private:
  std::unique_ptr<platform::Process> gpg_;
};

}  // namespace

Result<std::string> FindGpg(std::span<const char* const> candidates) {
  for (const char* candidate : candidates) {
    platform::Process::Options probe;
    probe.name = candidate;
    probe.args = {"--version"};
    probe.time_limit = kProbeTimeLimit;
    auto p = platform::Process::Start(probe);
    if (!p) continue;
    auto status = (*p)->Wait();
    if (status && status->Succeeded()) return std::string(candidate);
  }
  return Fail("Unable to detect the location of gpg binary");
}

Result<std::unique_ptr<Decryption>> GpgDecrypter::Start(platform::File& entry) {
  // GnuPG, its agent and a pinentry inherit the filter, and the host keeps it from here on.
  (void)platform::FilterSystemCalls();
  auto gpg = FindGpg();
  if (!gpg) return Fail(gpg.error());
  platform::Process::Options o;
  o.name = *gpg;
  o.args = {"--decrypt", "--yes", "--quiet", "--batch", "-"};
  o.stdin_file = &entry;
  o.pipe_stdout = true;
  o.collect_stderr = true;
  o.ends_with = ends_with_;
  auto started = platform::Process::Start(o);
  if (!started) return Fail(started.error());
  return std::make_unique<GpgDecryption>(std::move(*started));
}

}  // namespace quenlow::login
