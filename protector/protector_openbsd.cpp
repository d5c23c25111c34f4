#include <unistd.h>

#include <string>

#include "protector/protector.h"

namespace quenlow::protector {

void Protect(const char* promises) {
  std::string copy(promises);
  (void)::pledge(copy.c_str(), nullptr);
}

}  // namespace quenlow::protector
