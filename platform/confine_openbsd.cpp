#include <unistd.h>

#include "platform/confine.h"

namespace quenlow::platform {

bool SystemConfinement::Narrow(const char* promises) {
  // No execpromises: GnuPG, started by the host, runs unrestricted.
  return ::pledge(promises, nullptr) == 0;
}

}  // namespace quenlow::platform
