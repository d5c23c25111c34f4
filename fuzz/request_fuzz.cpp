// Any payload: the request reader never crashes, never reads past its input, and fails only
// with a message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/request.h"
#include "tests/string_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quenlow::testing::StringReader r(std::string(reinterpret_cast<const char*>(data), size), 7,
                                   quenlow::testing::StringReader::kNever, true);
  auto m = quenlow::host::ReadRequest(r);
  if (!m.has_value() && m.error().message.empty()) std::abort();
  return 0;
}
