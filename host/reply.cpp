#include "host/reply.h"

#include "base/hex.h"
#include "base/unicode.h"

namespace quenlow::host {

void AppendJsonString(std::string& out, std::string_view s) {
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
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 15]);
          } else {
            out.push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    if (d.invalid()) {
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

ListPayload ListReply(const pass::EntryList& list) {
  ListPayload reply;
  std::string& out = reply.payload;
  out = "[";
  constexpr std::size_t kEnd = 2;  // "]\n"
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t before = out.size();
    if (i > 0) out.push_back(',');
    AppendJsonString(out, list[i]);
    if (out.size() + kEnd > kMaxPayload) {
      out.resize(before);
      reply.left_out = list.size() - i;
      break;
    }
  }
  out += "]\n";
  return reply;
}

std::string LoginReply(const login::Login& login) {
  std::string out;
  // Room for the worst case of escaping, so that the buffer holding the password is never
  // reallocated and no copy of it is left behind in freed memory.
  out.reserve(48 + 6 * (login.username.size() + login.password.size() + login.otp.size() +
                        login.otp_label.size() + login.url.size()));
  out += "{\"u\":";
  AppendJsonString(out, login.username);
  out += ",\"p\":";
  AppendJsonString(out, login.password);
  out += ",\"digits\":";
  AppendJsonString(out, login.otp);
  out += ",\"label\":";
  AppendJsonString(out, login.otp_label);
  out += ",\"url\":";
  AppendJsonString(out, login.url);
  out += "}\n";
  return out;
}

std::string ErrorReply(std::string_view message) {
  std::string out;
  AppendJsonString(out, message);
  out.push_back('\n');
  if (out.size() <= kMaxPayload) return out;
  // Escaping makes at most six bytes of one, so this much of the message always fits.
  constexpr std::string_view kCut = " [...]";
  std::size_t keep = (kMaxPayload - 3 - kCut.size()) / 6;
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  out.clear();
  AppendJsonString(out, std::string(message.substr(0, keep)) + std::string(kCut));
  out.push_back('\n');
  return out;
}

}  // namespace quenlow::host
