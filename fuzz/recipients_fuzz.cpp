// Any entry file's bytes: ReadRecipients never crashes or reads past them, and each key id it
// gives is 16 hex digits named by a session key packet of the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "login/recipients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = quenlow::login::ReadRecipients(in);
  if (!r) return 0;
  // Each session key packet takes at least 10 bytes.
  if (r->key_ids.size() * 10 > size) std::abort();
  for (const std::string& id : r->key_ids) {
    if (id.size() != 16 || id == std::string(16, '0')) std::abort();
    for (char c : id) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) std::abort();
    }
  }
  return 0;
}
