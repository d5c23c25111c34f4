#include "base/system.h"

namespace quenlow {

namespace {

using H = System::HomeSource;

// Each system's rules.
constexpr System kLinux{"linux", '/', false, false, H::kUserDatabase, "HOME"};
constexpr System kWindows{"windows", '\\', true, true, H::kProfile, "USERPROFILE"};
constexpr System kMacOS{"darwin", '/', false, true, H::kHomeAndUser, "HOME"};
constexpr System kFreeBSD{"freebsd", '/', false, false, H::kHomeAndUser, "HOME"};
constexpr System kOpenBSD{"openbsd", '/', false, false, H::kHomeAndUser, "HOME"};

}  // namespace

const System& System::Linux() { return kLinux; }
const System& System::Windows() { return kWindows; }
const System& System::MacOS() { return kMacOS; }
const System& System::FreeBSD() { return kFreeBSD; }
const System& System::OpenBSD() { return kOpenBSD; }

const System& System::Current() {
#if defined(_WIN32)
  return Windows();
#elif defined(__APPLE__)
  return MacOS();
#elif defined(__OpenBSD__)
  return OpenBSD();
#elif defined(__FreeBSD__)
  return FreeBSD();
#else
  return Linux();
#endif
}

}  // namespace quenlow
