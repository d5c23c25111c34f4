// What install, uninstall and doctor share: where the user's folders are, the world they read,
// write and run, and where they say what they do.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "base/system.h"
#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/world.h"

namespace quenlow::setup {

struct Context {
  Places places;
  const System* sys = &System::Current();
  std::string self_dir;        // the folder the setup program runs from
  std::string working_folder;  // the folder it was started in
  bool administrator = false;
  Writer* out = nullptr;   // where the program tells what it does
  World* world = nullptr;  // what it reads, writes and runs

  /// Says one line, escaped (base/escape.h).
  void Say(std::string_view line) const;
  /// Says each line of text (a file's contents), each escaped on its own.
  void SayLines(std::string_view text) const;
  /// The path, made absolute from the working folder, cleaned.
  std::string Absolute(const std::string& path) const;
};

}  // namespace quenlow::setup
