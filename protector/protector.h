// Narrowing the process's own rights, on the systems that offer it.
#pragma once

namespace quenlow::protector {

/// On OpenBSD, restricts the process to the pledge(2) promises given (the programs it executes
/// stay unrestricted); a refusal is ignored. Elsewhere it does nothing.
void Protect(const char* promises);

}  // namespace quenlow::protector
