#include <unistd.h>

#include <string>

namespace quenlow::protector {

void narrow(const char* promises) {
  std::string copy(promises);
  // No execpromises: GnuPG, started by the host, runs unrestricted. A refusal leaves the process
  // with the rights it had, which is all it can do.
  (void)::pledge(copy.c_str(), nullptr);
}

}  // namespace quenlow::protector
