#include "base/system.h"

namespace quenlow {

namespace {

using K = System::Kind;
using H = System::HomeSource;

// Each system's rules, in the order of System::Kind.
constexpr System kSystems[] = {
    {K::kLinux, "linux", '/', false, false, H::kUserDatabase, "HOME"},
    {K::kWindows, "windows", '\\', true, true, H::kProfile, "USERPROFILE"},
    {K::kMacOS, "darwin", '/', false, true, H::kHomeAndUser, "HOME"},
    {K::kFreeBSD, "freebsd", '/', false, false, H::kHomeAndUser, "HOME"},
    {K::kOpenBSD, "openbsd", '/', false, false, H::kHomeAndUser, "HOME"},
};

const System& Of(K kind) { return kSystems[static_cast<int>(kind)]; }

}  // namespace

const System& System::Linux() { return Of(K::kLinux); }
const System& System::Windows() { return Of(K::kWindows); }
const System& System::MacOS() { return Of(K::kMacOS); }
const System& System::FreeBSD() { return Of(K::kFreeBSD); }
const System& System::OpenBSD() { return Of(K::kOpenBSD); }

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
