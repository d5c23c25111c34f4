/*
 * Builds the JSON replies as text, each ended by a line feed. The list, login and error replies
 * all pass their strings through AppendJSONString, which adds the quotation marks and escapes, so
 * callers write only the punctuation and keys around them.
 */
#include "quenlow/reply.h"

#include "platform/unicode.h"

namespace quenlow {

void AppendJSONString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        case '&':
          out += "\\u0026";
          break;
        default:
          if (b < 0x20) {
            out += "\\u00";
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
          } else {
            out.push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    platform::Decoded d = platform::DecodeRune(s.substr(i));
    // Size 1 marks a byte that is not valid UTF-8. A genuine U+FFFD in the text takes three bytes
    // and is copied unchanged below.
    if (d.rune == platform::kReplacementChar && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028) {
      out += "\\u2028";
    } else if (d.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out.push_back('"');
}

std::string ListReply(const EntryList& list) {
  // An absent list and an empty one differ in the reply: null against [].
  if (!list) return "null\n";
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJSONString(out, (*list)[i]);
  }
  out += "]\n";
  return out;
}

std::string LoginReply(const Login& login) {
  std::string out;
  // Room for the worst case of escaping, so that the buffer holding the password is never
  // reallocated and no copy of it is left behind in freed memory.
  out.reserve(48 + 6 * (login.Username.size() + login.Password.size() + login.OTP.size() +
                        login.OTPLabel.size() + login.URL.size()));
  out += "{\"u\":";
  AppendJSONString(out, login.Username);
  out += ",\"p\":";
  AppendJSONString(out, login.Password);
  out += ",\"digits\":";
  AppendJSONString(out, login.OTP);
  out += ",\"label\":";
  AppendJSONString(out, login.OTPLabel);
  out += ",\"url\":";
  AppendJSONString(out, login.URL);
  out += "}\n";
  return out;
}

// The reply is a bare JSON string, not an object.
std::string ErrorReply(std::string_view message) {
  std::string out;
  AppendJSONString(out, message);
  out.push_back('\n');
  return out;
}

}  // namespace quenlow
