// Which system the host runs on, and the rules that follow from it.
//
// Behaviour that differs between systems takes a System as a parameter (defaulting to
// System::Current()), so that every system's rules run in the test suite on any of them.
#pragma once

#include <string_view>

namespace quenlow {

struct System {
  /// Where the current user's home directory comes from.
  enum class HomeSource {
    kUserDatabase,  // the user database entry of the process's user id
    kHomeAndUser,   // HOME, provided HOME and USER are both set and non-empty
    kProfile,       // the profile directory of the account the process runs as
  };

  std::string_view name;
  /// The separator written between path levels, entry identifiers included.
  char separator;
  /// Whether the backslash separates path levels too, and paths may begin with a volume name.
  bool windows_paths;
  /// Whether path matching ignores letter case.
  bool case_insensitive;
  HomeSource home;
  /// The variable that a leading "~" of a glob pattern stands for.
  std::string_view tilde_variable;

  // What the setup program follows.
  /// How the desktop is laid out: where browsers keep their folders (and on Windows their
  /// registry keys), and where a desktop session's environment comes from (systemd's user
  /// manager, launchd, or the user's own on Windows).
  enum class Desktop { kFreedesktop, kMacOS, kWindows };
  Desktop desktop = Desktop::kFreedesktop;
  /// The folder of configuration files for every user ("/etc"); empty on Windows, where
  /// %ProgramData% says.
  std::string_view config_folder = "/etc";
  /// Where the system's packages of others' programs go: "/usr/local" for the BSDs' ports,
  /// empty where they are the system's own (Linux).
  std::string_view ports_prefix = "";
  /// The search path a program started from the desktop has when the session can't be asked.
  std::string_view desktop_path = "/usr/local/bin:/usr/bin:/bin";

  bool IsSeparator(char c) const { return c == '/' || (windows_paths && c == '\\'); }

  static const System& Linux();
  static const System& Windows();
  static const System& MacOS();
  static const System& FreeBSD();
  static const System& OpenBSD();
  /// The system this program was built for.
  static const System& Current();
};

}  // namespace quenlow
