// A reader over a string, for tests and fuzz targets: it serves the bytes in small pieces, so
// that every boundary a reader must handle gets crossed, and can be made to fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "base/stream.h"

namespace quenlow::testing {

class StringReader : public Reader {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  /// Serves s at most `chunk` bytes a read (with `uneven`, 1 + offset % chunk bytes, so the
  /// piece sizes vary); once `fail_at` bytes have been served, every read fails.
  explicit StringReader(std::string s, std::size_t chunk = kNever, std::size_t fail_at = kNever,
                        bool uneven = false)
      : s_(std::move(s)), chunk_(chunk), fail_at_(fail_at), uneven_(uneven) {}

  Result<std::size_t> Read(std::span<char> buf) override {
    if (pos_ >= fail_at_) return Fail("read /dev/stdin: input/output error");
    std::size_t piece = uneven_ ? 1 + pos_ % chunk_ : chunk_;
    std::size_t n = std::min({buf.size(), s_.size() - pos_, piece, fail_at_ - pos_});
    std::copy_n(s_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

  /// The bytes served so far.
  std::size_t consumed() const { return pos_; }

 private:
  std::string s_;
  std::size_t pos_ = 0;
  std::size_t chunk_;
  std::size_t fail_at_;
  bool uneven_;
};

}  // namespace quenlow::testing
