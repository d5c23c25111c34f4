// Which system the host runs on, and the rules that follow from it.
//
// Behaviour that differs between systems takes a System as a parameter (defaulting to
// System::current()), so that every system's rules run in the test suite on any of them.
#pragma once

#include <string_view>

namespace quenlow::platform {

struct System {
  enum class Kind { Linux, Windows, MacOS, FreeBSD, OpenBSD };
  /// Where the current user's home directory comes from.
  enum class HomeSource {
    UserDatabase,  // the user database entry of the process's user id
    HomeAndUser,   // HOME, provided HOME and USER are both set and non-empty
    Profile,       // the profile directory of the account the process runs as
  };

  Kind kind;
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
  /// Whether a "get" leaves the process unable to serve another request: on OpenBSD it narrows
  /// the process to "stdio" once GnuPG runs, so the message loop ends after its reply.
  bool get_ends_the_run = false;

  bool is_separator(char c) const { return c == '/' || (windows_paths && c == '\\'); }

  static const System& Linux();
  static const System& Windows();
  static const System& MacOS();
  static const System& FreeBSD();
  static const System& OpenBSD();
  /// The system this program was built for.
  static const System& current();
};

}  // namespace quenlow::platform
