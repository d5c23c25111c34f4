#include "platform/protect.h"

namespace quenlow::platform {

// Windows lets only the user's own elevated or debugging processes in; nothing is narrowed here.
bool ProtectProcess() { return false; }
bool FilterSystemCalls() { return false; }

}  // namespace quenlow::platform
