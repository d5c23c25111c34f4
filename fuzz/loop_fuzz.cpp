// Any input stream: the message loop never crashes, writes only whole frames before its last
// one, and reads nothing after an error reply.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/frame.h"
#include "host/run.h"
#include "tests/string_reader.h"

namespace {

using namespace quenlow;

class StringWriter : public Writer {
 public:
  Result<void> Write(std::string_view d) override {
    out.append(d);
    return {};
  }
  std::string out;
};

class NullStore : public pass::Store {
 public:
  Result<pass::Listing> MatchDomain(std::string_view q, const pass::ListBudget&) override {
    // Echoes the query as the one entry, so a listing can carry whatever bytes the caller passed
    // in.
    return pass::Listing{{std::string(q)}, 1};
  }
  Result<pass::Listing> Search(std::string_view, bool, const pass::ListBudget&) override {
    return pass::Listing();
  }
  Result<std::unique_ptr<platform::File>> Open(std::string_view) override {
    // Open never yields a File, so no entry of this store can be handed to a decrypter.
    return Fail("Unable to find the item on disk");
  }
};

class NullResolver : public pass::StoreResolver {
 public:
  Result<std::unique_ptr<pass::Store>> Resolve(const std::vector<pass::StoreDefinition>&) override {
    // The definitions are ignored: whatever stores the input names, the lookup stays in memory and
    // succeeds.
    return std::make_unique<NullStore>();
  }
};

class NoDecrypter : public login::Decrypter {
 public:
  Result<std::unique_ptr<login::Decryption>> Start(platform::File&, std::string_view) override {
    return Fail("no");
  }
};

class NoConfinement : public platform::Confinement {
 public:
  bool Narrow(const char*) override { return false; }
  bool FilterSystemCalls() override { return false; }
};

class NoLog : public host::Log {
 public:
  void Write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullResolver stores;
  NoDecrypter decrypter;
  NoConfinement confinement;
  NoLog log;
  quenlow::testing::StringReader in(std::string(reinterpret_cast<const char*>(data), size), 5,
                                    quenlow::testing::StringReader::kNever, true);
  StringWriter out;
  auto r = host::Run(in, out, host::Services{stores, decrypter, confinement, log});
  // Every frame written is whole, and only the last may be an error.
  size_t i = 0, frames = 0;
  bool error_seen = false;
  while (i < out.out.size()) {
    if (out.out.size() - i < 4) std::abort();
    size_t n = host::DecodeFrameLength(std::string_view(out.out).substr(i, 4));
    // The check above keeps the subtraction from wrapping, and n == 0 must be ruled out before the
    // index, which would otherwise land on the length's own last byte. With i = 0 and n = 3, the
    // newline is due at index 6 and the next frame starts at 7.
    if (out.out.size() - i - 4 < n || n == 0 || n > host::kMaxPayload ||
        out.out[i + 4 + n - 1] != '\n')
      std::abort();
    // Tested before the update below, so the flag still speaks of the previous frame: any frame
    // after an error aborts.
    if (error_seen) std::abort();
    // A payload that opens with a quote, a bare JSON string, counts as an error reply.
    error_seen = out.out[i + 4] == '"';
    i += 4 + n;
    ++frames;
  }
  // Run must fail exactly when the last frame is an error; with no output at all it must succeed.
  if (error_seen == r.has_value()) std::abort();
  (void)frames;
  return 0;
}
