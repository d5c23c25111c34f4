// Any bytes through the reply writer: the result is one JSON string of valid UTF-8 that holds no
// control byte, "<", ">", "&", U+2028 or U+2029 raw, and that reads back as the text with U+FFFD
// for each byte that starts no valid sequence, and whose size is the one the list's budget counts;
// a list of lines fits the browser's limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "host/reply.h"

namespace {

// The JSON string at the start of s, read back; aborts on anything the writer must not write.
std::string ReadBack(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') std::abort();
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == '"' || b == '<' || b == '>' || b == '&') std::abort();
    if (b != '\\') {
      quenlow::Decoded d = quenlow::DecodeRune(s.substr(i));
      if (d.invalid() || d.rune == 0x2028 || d.rune == 0x2029) std::abort();
      out.append(s.substr(i, d.size));
      i += d.size;
      continue;
    }
    if (i + 1 >= s.size()) std::abort();
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (i + 4 > s.size()) std::abort();
        char32_t r = 0;
        for (int k = 0; k < 4; ++k) {
          const int v = quenlow::HexValue(s[i + k]);
          if (v < 0) std::abort();
          r = r * 16 + static_cast<char32_t>(v);
        }
        i += 4;
        quenlow::AppendRune(out, r);
        break;
      }
      default:
        std::abort();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string json;
  quenlow::host::AppendJsonString(json, in);
  if (ReadBack(json) != quenlow::ToValidUtf8(in)) std::abort();
  // The size a list's budget counts is the size written.
  if (quenlow::host::JsonStringSize(in) != json.size()) std::abort();
  // Every line an entry, many times over: the list stays within the limit.
  std::vector<std::string> list;
  for (int copy = 0; copy < 64; ++copy) {
    for (std::size_t start = 0; start < in.size();) {
      std::size_t end = in.find('\n', start);
      if (end == std::string_view::npos) end = in.size();
      list.emplace_back(in.substr(start, end - start));
      start = end + 1;
    }
  }
  const auto listed = quenlow::host::ListReply(list);
  if (listed.payload.size() > quenlow::host::kMaxPayload || listed.left_out > list.size())
    std::abort();
  return 0;
}
