#include "platform/confine.h"

namespace quenlow::platform {

// Only OpenBSD offers pledge(2); elsewhere the process keeps its rights.
bool SystemConfinement::Narrow(const char*) { return false; }

}  // namespace quenlow::platform
