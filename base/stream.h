// Byte streams: the few operations the host needs from standard input, standard output and
// open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace quenlow {

/// A source of bytes.
class Reader {
 public:
  virtual ~Reader() = default;
  /// Reads at most buf.size() bytes into buf. Returns the number read; 0 only at the end of the
  /// input (or when buf is empty).
  virtual Result<std::size_t> Read(std::span<char> buf) = 0;
};

/// A sink of bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  /// Writes all of data, or fails.
  virtual Result<void> Write(std::string_view data) = 0;
  /// Hands everything written so far to the system.
  virtual Result<void> Flush() { return {}; }
};

/// A view of at most `limit` bytes of another reader: it never reads a byte past them, so a
/// reader given this view can never consume a byte of what follows. It also remembers whether
/// the underlying input ended before the limit was reached.
class LimitedReader : public Reader {
 public:
  LimitedReader(Reader& in, std::uint64_t limit) : in_(in), remaining_(limit) {}

  Result<std::size_t> Read(std::span<char> buf) override;

  /// Reads and discards whatever is left of the limit. Stops early, without error, when the
  /// underlying input ends.
  Result<void> Discard();

  /// True once the underlying input reported its end.
  bool input_ended() const { return input_ended_; }

 private:
  Reader& in_;
  std::uint64_t remaining_;
  bool input_ended_ = false;
};

}  // namespace quenlow
