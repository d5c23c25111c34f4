// Frames: a 4-byte unsigned length, least significant byte first, and that many bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace quenlow::host {

/// The length field of a frame of n bytes.
inline std::array<char, 4> EncodeFrameLength(std::uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

/// The length in the 4-byte field at the start of field.
inline std::uint32_t DecodeFrameLength(std::string_view field) {
  auto b = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(field[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

/// payload as one frame. Used by tests and benchmarks.
inline std::string Frame(std::string_view payload) {
  auto length = EncodeFrameLength(static_cast<std::uint32_t>(payload.size()));
  std::string frame(length.data(), length.size());
  frame += payload;
  return frame;
}

/// Reads the length field of the next frame; nothing at a clean end of input (no byte of it
/// read), "unexpected EOF" when the input ends inside it.
Result<std::optional<std::uint32_t>> ReadFrameLength(Reader& in);

/// The longest payload a browser accepts from a host: it drops any longer message.
inline constexpr std::size_t kMaxPayload = 1024 * 1024;

/// The longest request the host reads. Browsers send up to 4 GiB to a host; the extension's
/// requests hold a domain, an entry's name, a search text and a few stores, and this leaves room
/// for search texts far longer than anyone types while bounding what a request can cost.
inline constexpr std::uint32_t kMaxRequest = 4 * 1024 * 1024;

/// Writes payload as one frame and hands it to the system. A payload longer than kMaxPayload
/// fails with ErrorCode::kTooLarge before anything is written.
Result<void> WriteFrame(Writer& out, std::string_view payload);

}  // namespace quenlow::host
