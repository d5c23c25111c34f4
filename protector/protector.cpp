#include "protector/protector.h"

namespace quenlow::protector {

// The system's own narrowing, from protector_openbsd.cpp or protector_other.cpp.
void narrow(const char* promises);

namespace {
std::function<void(const char*)>& recorder() {
  static std::function<void(const char*)> r;
  return r;
}
}  // namespace

void Protect(const char* promises) {
  if (recorder()) {
    recorder()(promises);
    return;
  }
  narrow(promises);
}

void SetRecorder(std::function<void(const char*)> r) { recorder() = std::move(r); }

}  // namespace quenlow::protector
