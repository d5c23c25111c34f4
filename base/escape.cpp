#include "base/escape.h"

#include "base/hex.h"
#include "base/unicode.h"

namespace quenlow {
namespace {

// Whether the character r, written as it is, could move text to another line or change how a
// terminal shows what follows it.
bool Steers(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029 || r == 0x061C || r == 0x200E ||
         r == 0x200F || (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, bool keep_backslash) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Decoded d = DecodeRune(text.substr(i));
      if (d.invalid()) {
        out += "\\x";
        // The high half of the byte comes first: 0x9B splits into 9 and 11, giving "\x9b".
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
      } else if (Steers(d.rune)) {
        out += "\\u";
        // Four digits are enough because Steers accepts nothing above U+2069; U+202E gives 2, 0, 2
        // and e.
        for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(d.rune >> shift) & 15];
      } else {
        out.append(text.substr(i, d.size));
      }
      i += d.size;
      continue;
    }
    ++i;
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += keep_backslash ? "\\" : "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHexDigits[c >> 4];
          out += kHexDigits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string Escaped(std::string_view text, bool keep_backslash) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, keep_backslash);
  return out;
}

}  // namespace quenlow
