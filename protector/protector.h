// Narrowing the process's own rights, on the systems that offer it.
#pragma once

#include <functional>

namespace quenlow::protector {

/// On OpenBSD, restricts the process to the pledge(2) promises given (the programs it executes
/// stay unrestricted); a refusal is ignored. Elsewhere it does nothing.
void Protect(const char* promises);

/// While a recorder is set, Protect hands it the promises instead of narrowing anything, so that
/// tests on any system can see where the program narrows its rights. An empty function unsets it.
void SetRecorder(std::function<void(const char*)> recorder);

}  // namespace quenlow::protector
