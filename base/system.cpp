#include "base/system.h"

namespace quenlow {

using K = System::Kind;
using H = System::HomeSource;

const System& System::Linux() {
  static const System s{K::kLinux, "linux", '/', false, false, H::kUserDatabase, "HOME"};
  return s;
}
const System& System::Windows() {
  static const System s{K::kWindows, "windows", '\\', true, true, H::kProfile, "USERPROFILE"};
  return s;
}
const System& System::MacOS() {
  static const System s{K::kMacOS, "darwin", '/', false, true, H::kHomeAndUser, "HOME"};
  return s;
}
const System& System::FreeBSD() {
  static const System s{K::kFreeBSD, "freebsd", '/', false, false, H::kHomeAndUser, "HOME"};
  return s;
}
const System& System::OpenBSD() {
  static const System s{K::kOpenBSD, "openbsd", '/', false, false, H::kHomeAndUser, "HOME"};
  return s;
}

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
