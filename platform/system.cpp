/*
 * Holds one constant record for each system, built on first use and handed out by reference, and
 * picks this build's own at compile time. All records exist in every build, so callers can be
 * given another system's rules.
 */
#include "platform/system.h"

namespace quenlow::platform {

using K = System::Kind;
using H = System::HomeSource;

const System& System::Linux() {
  static const System s{K::Linux, "linux", '/', false, false, H::UserDatabase, "HOME"};
  return s;
}
const System& System::Windows() {
  static const System s{K::Windows, "windows", '\\', true, true, H::Profile, "USERPROFILE"};
  return s;
}
const System& System::MacOS() {
  static const System s{K::MacOS, "darwin", '/', false, true, H::HomeAndUser, "HOME"};
  return s;
}
const System& System::FreeBSD() {
  static const System s{K::FreeBSD, "freebsd", '/', false, false, H::HomeAndUser, "HOME"};
  return s;
}
const System& System::OpenBSD() {
  // The last value sets get_ends_the_run, which the other records leave at false.
  static const System s{K::OpenBSD, "openbsd", '/', false, false, H::HomeAndUser, "HOME", true};
  return s;
}

const System& System::current() {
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

}  // namespace quenlow::platform
