/*
 * Holds one constant set of rules per supported system and hands out references to them. Current
 * picks the set of the system being compiled for, while the named functions give any set on any
 * system, which lets path code run under Windows rules on Linux.
 */
#include "base/system.h"

namespace quenlow {

namespace {

using H = System::HomeSource;

// Each system's rules.
using D = System::Desktop;
// Values are matched by position, so a field added before others shifts them in every entry.
// Trailing fields left out here take their defaults.
constexpr System kLinux{"linux", '/', false, false, H::kUserDatabase, "HOME"};
constexpr System kWindows{"windows",     '\\',        true, true, H::kProfile,
                          "USERPROFILE", D::kWindows, "",   "",   ""};
constexpr System kMacOS{"darwin",
                        '/',
                        false,
                        true,
                        H::kHomeAndUser,
                        "HOME",
                        D::kMacOS,
                        "/Library/Application Support",
                        "",
                        "/usr/bin:/bin:/usr/sbin:/sbin"};
constexpr System kFreeBSD{"freebsd",       '/',    false,           false,
                          H::kHomeAndUser, "HOME", D::kFreedesktop, "/usr/local/etc",
                          "/usr/local"};
// Differs from the FreeBSD entry in its name alone.
constexpr System kOpenBSD{"openbsd",       '/',    false,           false,
                          H::kHomeAndUser, "HOME", D::kFreedesktop, "/usr/local/etc",
                          "/usr/local"};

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
  // Any system not tested for above gets the Linux rules.
  return Linux();
#endif
}

}  // namespace quenlow
