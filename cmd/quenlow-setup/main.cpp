// quenlow-setup: installs the host for each browser, removes it again, and diagnoses a setup
// that fails.
#include <string_view>
#include <vector>

#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/doctor.h"
#include "cmd/quenlow-setup/install.h"
#include "cmd/quenlow-setup/options.h"
#include "cmd/quenlow-setup/repair.h"
#include "cmd/quenlow-setup/system_world.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace quenlow;
  // This comes first, before any argument is read or any other program could be started.
  platform::RestoreDefaultSignals();
  const std::vector<std::string> arguments = platform::Arguments(argc, argv);
  // These views point into the strings of arguments, which therefore has to stay alive and
  // unchanged while args is used.
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  auto options = setup::ParseOptions(args);
  if (!options) {
    platform::WriteStandardError("quenlow-setup: " + options.error().message + "\n");
    // Status 2 means the command line could not be read; a setup that can't find its surroundings
    // ends with 1 below.
    return 2;
  }
  // Help is answered before the context is built, so it works even where no home folder can be
  // found.
  if (options->command == setup::Command::kHelp) {
    (void)platform::StandardOutput().Write(setup::Usage());
    return 0;
  }
  // The context keeps a pointer to world, so world is declared first and outlives it.
  setup::SystemWorld world;
  auto context = setup::CurrentContext(argc > 0 ? argv[0] : "quenlow-setup",
                                       platform::StandardOutput(), world);
  if (!context) {
    platform::WriteStandardError("quenlow-setup: " + context.error().message + "\n");
    return 1;
  }
  switch (options->command) {
    case setup::Command::kUninstall:
      return setup::Uninstall(*options, *context);
    case setup::Command::kDoctor:
      return setup::Doctor(*options, *context);
    case setup::Command::kRepair:
      return setup::Repair(*options, *context);
    // kInstall lands here, kHelp having returned above; a new command without its own case would
    // install.
    default:
      return setup::Install(*options, *context);
  }
}
