#include "login/gpg.h"

#include <array>
#include <string_view>

#include "base/wipe.h"
#include "platform/process.h"

namespace quenlow::login {
namespace {

constexpr std::string_view kStatusPrefix = "[GNUPG:] ";

// Whether GnuPG's status lines hold the one named, as a whole keyword. A line may end in "\r\n".
bool HasStatus(std::string_view status, std::string_view keyword) {
  for (std::size_t at = 0; at < status.size();) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);  // a stream in text mode, on Windows
    if (!line.starts_with(kStatusPrefix)) continue;
    line.remove_prefix(kStatusPrefix.size());
    if (line.starts_with(keyword) &&
        (line.size() == keyword.size() || line[keyword.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

// GnuPG's output, refused past kMaxPlaintext: a small entry may unpack to any size.
class BoundedPlaintext : public Reader {
 public:
  BoundedPlaintext(Reader& in, std::string name) : in_(in), name_(std::move(name)) {}
  Result<std::size_t> Read(std::span<char> buf) override {
    if (over_) return Fail(TooLarge());
    auto n = in_.Read(buf.subspan(0, std::min(buf.size(), kMaxPlaintext + 1 - read_)));
    if (!n) return n;
    read_ += *n;
    if (read_ > kMaxPlaintext) {
      over_ = true;
      Wipe(buf.data(), *n);
      return Fail(TooLarge());
    }
    return n;
  }
  bool over() const { return over_; }
  /// The entry's name, for messages.
  const std::string& name() const { return name_; }
  Error TooLarge() const {
    return Error{
        name_ + ": the decrypted entry is longer than " + std::to_string(kMaxPlaintext) + " bytes",
        ErrorCode::kTooLarge};
  }

 private:
  Reader& in_;
  std::string name_;
  std::size_t read_ = 0;
  bool over_ = false;
};

class GpgDecryption : public Decryption {
 public:
  GpgDecryption(std::unique_ptr<platform::Process> gpg, std::string name)
      : gpg_(std::move(gpg)), text_(gpg_->Stdout(), std::move(name)) {}

  Reader& Plaintext() override { return text_; }

  Result<void> Finish() override {
    // Parsing may stop early: read the rest, so that GnuPG is never left blocked on a full pipe
    // while the host waits for it to end. Past the bound, GnuPG is given up on: the host's end of
    // its output closes when it is destroyed.
    std::array<char, 8192> rest;
    for (;;) {
      auto n = text_.Read(rest);
      if (!n || *n == 0) break;
    }
    Wipe(rest.data(), rest.size());
    if (text_.over()) return Fail(text_.TooLarge());
    auto status = gpg_->Wait();
    if (!status || !status->Succeeded()) {
      std::string how = status ? status->Describe() : status.error().message;
      return Fail(how + "\n" + gpg_->Stderr());
    }
    // An exit status of 0 alone proves nothing: GnuPG 2.2 ends with it, having printed nothing,
    // on an entry cut short after its key packet.
    const std::string& said = gpg_->Status();
    if (!HasStatus(said, "DECRYPTION_OKAY") || !HasStatus(said, "END_DECRYPTION") ||
        HasStatus(said, "DECRYPTION_FAILED")) {
      return Fail(text_.name() +
                  ": GnuPG ended without having decrypted the entry whole; its file may be cut "
                  "short\n" +
                  gpg_->Stderr());
    }
    return {};
  }

 private:
  std::unique_ptr<platform::Process> gpg_;
  BoundedPlaintext text_;
};

constexpr char kNoGpgText[] = "Unable to detect the location of gpg binary";

// Starts candidate's "--version", which tells whether it is a GnuPG that works; with the
// environment given, or the host's own.
Result<std::unique_ptr<platform::Process>> StartProbe(
    const char* candidate, const std::optional<std::vector<std::string>>& environment = {}) {
  platform::Process::Options probe;
  probe.name = candidate;
  probe.args = {"--version"};
  probe.time_limit = kProbeTimeLimit;
  probe.environment = environment;
  return platform::Process::Start(probe);
}

}  // namespace

std::vector<const char*> GpgCandidates(const System& sys) {
  std::vector<const char*> all(kGpgCandidates.begin(), kGpgCandidates.end());
  if (&sys == &System::MacOS())
    all.insert(all.end(), kMacGpgCandidates.begin(), kMacGpgCandidates.end());
  return all;
}

Result<std::string> FindGpg() { return FindGpg(GpgCandidates()); }

Result<std::string> FindGpg(std::span<const char* const> candidates,
                            const std::optional<std::vector<std::string>>& environment) {
  for (const char* candidate : candidates) {
    auto p = StartProbe(candidate, environment);
    if (!p) {
      // A candidate that could not be started for want of descriptors or memory is no absent
      // one: the next would fare no better, and "not found" would send the user looking for a
      // GnuPG that is there.
      if (p.error().code == ErrorCode::kOutOfResources) return Fail(p.error());
      continue;
    }
    auto status = (*p)->Wait();
    if (status && status->Succeeded()) return std::string(candidate);
  }
  return Fail(kNoGpgText);
}

Result<std::unique_ptr<Decryption>> GpgDecrypter::Start(platform::File& entry,
                                                        std::string_view name) {
  if (entry.size() > kMaxEntryFile) {
    return Fail(std::string(name) + ": the entry file holds " + std::to_string(entry.size()) +
                    " bytes, more than the " + std::to_string(kMaxEntryFile) +
                    " bytes an entry may hold",
                ErrorCode::kTooLarge);
  }
  platform::Process::Options o;
  // The status lines on standard error, kept apart from what GnuPG says there for people.
  o.args = {"--status-fd", "2", "--decrypt", "--yes", "--quiet", "--batch", "-"};
  o.stdin_file = &entry;
  o.pipe_stdout = true;
  o.collect_stderr = true;
  o.status_prefix = kStatusPrefix;
  o.ends_with = ends_with_;
  // Each candidate's probe runs beside its decryption, so that a get costs about what the
  // decryption costs: the decryption starts first, as it takes longer and a start waits for the
  // program to be running. It is used only once the probe has passed, and a candidate that fails
  // its probe has its decryption ended before the next is tried, given the entry from its start.
  for (const char* candidate : GpgCandidates()) {
    if (auto rewound = entry.Rewind(); !rewound) return Fail(rewound.error());
    o.name = candidate;
    auto started = platform::Process::Start(o);
    auto probe = StartProbe(candidate);
    if (!probe) {
      if (started) (*started)->Kill();
      if (probe.error().code == ErrorCode::kOutOfResources) return Fail(probe.error());
      continue;
    }
    auto status = (*probe)->Wait();
    if (!status || !status->Succeeded()) {
      if (started) (*started)->Kill();
      continue;
    }
    if (!started) return Fail(started.error());
    return std::make_unique<GpgDecryption>(std::move(*started), std::string(name));
  }
  return Fail(kNoGpgText);
}

}  // namespace quenlow::login
