#include "protector/protector.h"

namespace quenlow::protector {

void Protect(const char*) {}

}  // namespace quenlow::protector
