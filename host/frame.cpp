/*
 * Reads a frame's length field and writes whole frames over a byte stream. The payload behind a
 * length is left in the reader, and the first stream error ends either operation.
 */
#include "host/frame.h"

#include <limits>
#include <span>

namespace quenlow::host {

Result<std::optional<std::uint32_t>> ReadFrameLength(Reader& in) {
  std::array<char, 4> field{};
  std::size_t have = 0;
  // A read may return fewer bytes than asked for: after one of 1 byte, the next asks for the
  // remaining 3 at offset 1.
  while (have < field.size()) {
    auto got = in.Read(std::span<char>(field.data() + have, field.size() - have));
    if (!got) return Fail(got.error());
    if (*got == 0) {
      if (have == 0) return std::optional<std::uint32_t>();
      return Fail(kUnexpectedEndText, ErrorCode::kUnexpectedEnd);
    }
    have += *got;
  }
  return std::optional<std::uint32_t>(DecodeFrameLength(std::string_view(field.data(), 4)));
}

Result<void> WriteFrame(Writer& out, std::string_view payload) {
  if (payload.size() > kMaxPayload) {
    return Fail("reply of " + std::to_string(payload.size()) + " bytes is larger than the " +
                    std::to_string(kMaxPayload) + " bytes a browser accepts",
                ErrorCode::kTooLarge);
  }
  // The check above keeps the size far below 2^32, so this cast loses nothing.
  auto length = EncodeFrameLength(static_cast<std::uint32_t>(payload.size()));
  auto written = out.Write(std::string_view(length.data(), length.size()));
  if (written) written = out.Write(payload);
  if (written) written = out.Flush();
  return written;
}

}  // namespace quenlow::host
