// Any payload: the request reader never crashes, never reads past its input, and fails only
// with a message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "quenlow/request.h"

namespace {

class BytesReader : public quenlow::platform::Reader {
 public:
  BytesReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  quenlow::Result<size_t> Read(std::span<char> buf) override {
    // Small and uneven reads, so that token boundaries fall everywhere.
    size_t n = std::min({buf.size(), size_ - pos_, size_t{1} + pos_ % 7});
    std::copy_n(data_ + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesReader r(data, size);
  auto m = quenlow::ReadRequest(r);
  if (!m.has_value() && m.error().message.empty()) std::abort();
  return 0;
}
