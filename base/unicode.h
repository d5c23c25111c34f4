// UTF-8 decoding and encoding, Unicode simple case mapping and white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Decoded {
  char32_t rune;     // kReplacementChar when the bytes start no valid sequence
  std::size_t size;  // bytes consumed: 1 for an invalid byte, 0 only for empty input

  /// Whether the bytes started no valid sequence (a U+FFFD written out takes three bytes).
  bool invalid() const { return rune == kReplacementChar && size == 1; }
};

/// Decodes the sequence at the start of s. Overlong forms, surrogates and values above
/// U+10FFFF are invalid; an invalid sequence consumes exactly one byte.
Decoded DecodeRune(std::string_view s);

/// Appends the UTF-8 form of r (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendRune(std::string& out, char32_t r);

/// s with every byte that starts no valid sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view s);

/// Whether every byte of s belongs to a valid sequence.
bool IsValidUtf8(std::string_view s);

/// Unicode simple case mappings; a character without one maps to itself.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);

/// Unicode white space (the White_Space property).
bool IsSpace(char32_t r);

}  // namespace quenlow
