// The message loop: one framed request at a time from the input, one framed reply for each.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pass/store.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "platform/system.h"
#include "quenlow/records.h"

namespace quenlow {

/// The operations the loop reaches the stores and the login retrieval through. Real() gives the
/// program's own; tests put doubles in their place.
struct Services {
  std::function<Result<std::unique_ptr<pass::Store>>(const std::vector<StoreDefinition>&, bool)>
      newStore;
  std::function<Result<Login>(platform::File&)> readLogin;
  std::function<std::string(std::string_view)> guessUsername;
  /// The system whose rules the loop follows.
  const platform::System* system = &platform::System::current();

  static Services Real();
};

/// Serves requests from in until the input ends at a frame boundary (no error) or something
/// fails. Every failure but a failed reply write is answered with one error reply first; nothing
/// is read after an error reply. Where a "get" leaves the process unable to serve more (OpenBSD),
/// the loop ends cleanly once its reply has been written.
Result<void> Run(platform::Reader& in, platform::Writer& out,
                 const Services& services = Services::Real());

/// Writes err's message as one error-reply frame and returns err, whatever happens while writing.
Error SendError(Error err, platform::Writer& out);

}  // namespace quenlow
