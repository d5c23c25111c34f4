// Any path, by the rules of every system: Clean is idempotent, and a path without a volume gains
// none and stays relative; Base, SplitList and Rel of it joined onto a store's path never crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/path.h"
#include "base/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const quenlow::System* sys :
       {&quenlow::System::Linux(), &quenlow::System::MacOS(), &quenlow::System::Windows()}) {
    const std::string once = quenlow::Clean(in, *sys);
    if (quenlow::Clean(once, *sys) != once) std::abort();
    if (quenlow::VolumeNameLength(in, *sys) == 0 && quenlow::VolumeNameLength(once, *sys) != 0)
      std::abort();
    if (!quenlow::IsAbs(in, *sys) && quenlow::IsAbs(once, *sys)) std::abort();
    (void)quenlow::Base(in, *sys);
    (void)quenlow::SplitList(in, *sys);
    // A store path and an identifier's path, as an entry lookup joins them.
    const std::string base = sys->windows_paths ? "C:\\store" : "/store";
    (void)quenlow::Rel(base, quenlow::Join({base, in}, *sys), *sys);
  }
  return 0;
}
