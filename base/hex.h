// Hexadecimal digits, both ways.
#pragma once

namespace quenlow {

/// The lower-case hexadecimal digits, by value.
inline constexpr char kHexDigits[] = "0123456789abcdef";
/// The upper-case ones, as key ids are written.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

/// The value of the hexadecimal digit c in either case, or -1 when c is none.
constexpr int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quenlow
