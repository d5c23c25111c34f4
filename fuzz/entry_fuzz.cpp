// Any decrypted text: ParseLogin never crashes, never hangs, never reads past its input, and what
// it returns comes from the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "login/entry.h"
#include "login/otp.h"
#include "tests/string_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quenlow::testing::StringReader r(std::string(reinterpret_cast<const char*>(data), size), 4093,
                                   quenlow::testing::StringReader::kNever, true);
  auto parsed = quenlow::login::ParseLogin(r, 1'700'000'000);
  const quenlow::login::Login l = parsed ? *parsed : quenlow::login::Login{};
  // The password is the start of the text; the other fields are pieces of it or a code.
  if (text.substr(0, l.password.size()) != l.password) std::abort();
  if (!l.username.empty() && text.find(l.username) == std::string_view::npos) std::abort();
  if (!l.url.empty() && text.find(l.url) == std::string_view::npos) std::abort();
  for (char c : l.otp) {
    if (c < '0' || c > '9') std::abort();
  }
  // Each line on its own through the key URI reader.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto key = quenlow::login::ParseKeyUri(text.substr(start, end - start));
    if (key && (key->digits < 1 || key->digits > 10)) std::abort();
    start = end + 1;
  }
  return 0;
}
