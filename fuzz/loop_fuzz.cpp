// Any input stream: the message loop never crashes, writes only whole frames before its last
// one, and reads nothing after an error reply.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  Result<std::vector<std::string>> GlobSearch(std::string_view q) override {
    return std::vector<std::string>{std::string(q)};
  }
  Result<std::unique_ptr<platform::File>> Open(std::string_view) override {
    return Fail("Unable to find the item on disk");
  }
  Result<EntryList> Search(std::string_view) override { return EntryList(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Services s;
  s.newStore = [](const std::vector<StoreDefinition>&, bool) {
    return Result<std::unique_ptr<pass::Store>>(std::make_unique<NullStore>());
  };
  s.readLogin = [](platform::File&) -> Result<Login> { return Fail("no"); };
  s.GuessUsername = [](std::string_view) { return std::string(); };
  quenlow::testing::StringReader in(std::string(reinterpret_cast<const char*>(data), size), 5,
                                    quenlow::testing::StringReader::kNever, true);
  StringWriter out;
  auto r = Run(in, out, s);
  // Every frame written is whole, and only the last may be an error.
  size_t i = 0, frames = 0;
  bool error_seen = false;
  while (i < out.out.size()) {
    if (out.out.size() - i < 4) std::abort();
    auto b = [&](size_t k) { return static_cast<size_t>(static_cast<unsigned char>(out.out[i + k])); };
    size_t n = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    if (out.out.size() - i - 4 < n || n == 0 || out.out[i + 4 + n - 1] != '\n') std::abort();
    if (error_seen) std::abort();
    error_seen = out.out[i + 4] == '"';
    i += 4 + n;
    ++frames;
  }
  if (error_seen == r.has_value()) std::abort();
  (void)frames;
  return 0;
}
