#include "host/reply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/hex.h"
#include "base/unicode.h"

namespace quenlow::host {

namespace {

// Whether none of the sixteen bytes at p needs an escape or a look as UTF-8: each is ASCII, from
// 0x20 on, and none of " \ < > &. Compared all at once, as the compiler's vectors allow on every
// processor.
bool AllPlain(const char* p) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  const auto bad =
      (v >= 0x80) | (v < 0x20) | (v == '"') | (v == '\\') | (v == '<') | (v == '>') | (v == '&');
  std::uint64_t halves[2];
  std::memcpy(halves, &bad, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// Walks s as AppendJsonString writes it, giving emit each piece of the output: runs that go out
// as they stand whole, and each escape on its own.
template <typename Emit>
void EscapeJson(std::string_view s, Emit&& emit) {
  std::size_t run = 0;  // where the run of bytes that go out as they are began
  std::size_t i = 0;
  auto escape = [&](std::string_view piece, std::size_t consumed) {
    if (i > run) emit(s.substr(run, i - run));
    emit(piece);
    i += consumed;
    run = i;
  };
  bool rest_looked_at = false;  // whether the last bytes, fewer than sixteen, were looked at
  while (i < s.size()) {
    // Most of a name is plain ASCII: stepped over sixteen bytes at a time, and the last few at
    // once, padded with plain bytes.
    if (s.size() - i >= 16) {
      if (AllPlain(s.data() + i)) {
        i += 16;
        continue;
      }
    } else if (!rest_looked_at) {
      rest_looked_at = true;
      char padded[16];
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, s.data() + i, s.size() - i);
      if (AllPlain(padded)) {
        i = s.size();
        break;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          escape("\\\"", 1);
          continue;
        case '\\':
          escape("\\\\", 1);
          continue;
        case '\n':
          escape("\\n", 1);
          continue;
        case '\r':
          escape("\\r", 1);
          continue;
        case '\t':
          escape("\\t", 1);
          continue;
        case '<':
          escape("\\u003c", 1);
          continue;
        case '>':
          escape("\\u003e", 1);
          continue;
        case '&':
          escape("\\u0026", 1);
          continue;
        default:
          if (b < 0x20) {
            const char code[] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 15]};
            escape(std::string_view(code, sizeof code), 1);
          } else {
            ++i;
          }
          continue;
      }
    }
    const Decoded d = DecodeRune(s.substr(i));
    if (d.invalid()) {
      escape("\\ufffd", d.size);
    } else if (d.rune == 0x2028) {
      escape("\\u2028", d.size);
    } else if (d.rune == 0x2029) {
      escape("\\u2029", d.size);
    } else {
      i += d.size;
    }
  }
  if (i > run) emit(s.substr(run, i - run));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  EscapeJson(s, [&](std::string_view piece) { out.append(piece); });
  out.push_back('"');
}

std::size_t JsonStringSize(std::string_view s) {
  std::size_t size = 2;
  EscapeJson(s, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

std::size_t ListEntryCost(std::string_view id) { return JsonStringSize(id) + 1; }

pass::ListBudget ListReplyBudget() { return pass::ListBudget{kMaxPayload - 2, &ListEntryCost}; }

namespace {

ListPayload WriteList(const pass::EntryList& list, std::size_t total) {
  constexpr std::size_t kEnd = 2;  // "]\n"
  ListPayload reply;
  std::string& out = reply.payload;
  // Room for what the list takes unescaped, at once: a reply grown by doubling would copy itself
  // over and over, each time into memory not touched before.
  std::size_t least = 1 + kEnd;
  for (const std::string& id : list) least += id.size() + 3;
  out.reserve(std::min(least, kMaxPayload));
  out = "[";
  std::size_t written = 0;
  for (; written < list.size(); ++written) {
    const std::size_t before = out.size();
    if (written > 0) out.push_back(',');
    AppendJsonString(out, list[written]);
    if (out.size() + kEnd > kMaxPayload) {
      out.resize(before);
      break;
    }
  }
  out += "]\n";
  reply.left_out = total - written;
  return reply;
}

}  // namespace

ListPayload ListReply(const pass::EntryList& list) { return WriteList(list, list.size()); }

ListPayload ListReply(const pass::Listing& listing) {
  return WriteList(listing.entries, std::max(listing.total, listing.entries.size()));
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
