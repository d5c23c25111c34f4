// The message loop: one framed request at a time from the input, one framed reply for each.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "base/system.h"
#include "login/decrypter.h"
#include "pass/store.h"
#include "platform/confine.h"

namespace quenlow::host {

/// Where the loop tells of a request it served only in part: one note each. What becomes of the
/// notes is the log's to decide (the host gathers them into the run's one log line).
class Log {
 public:
  virtual ~Log() = default;
  virtual void Write(std::string_view note) = 0;
};

/// What the loop reaches outside itself. main passes the real ones (pass::DiskStoreResolver,
/// login::GpgDecrypter, platform::SystemConfinement, the log on standard error); tests pass
/// their own.
struct Services {
  pass::StoreResolver& stores;
  login::Decrypter& decrypter;
  platform::Confinement& confinement;
  Log& log;
  /// The system whose rules the loop follows.
  const System& system = System::Current();
};

/// Serves requests from in until the input ends at a frame boundary (no error) or something
/// fails. A frame longer than kMaxRequest is refused unread. A list too long for one reply is cut
/// to the entries that fit, in the list's order, and the log is told how many were left out; the
/// loop goes on. Every failure but a failed reply write is answered with one error reply first,
/// a failure to allocate included ("out of memory"); nothing is read after an error reply. The
/// loop narrows the process to what serving needs, installs the system-call filter once a request
/// has been read, and once GnuPG runs for a "get" narrows it to replying alone; where that
/// narrowing takes effect (OpenBSD), the loop ends cleanly once the reply of that "get" has been
/// written.
Result<void> Run(Reader& in, Writer& out, const Services& services);

/// Writes err's message as one error-reply frame and returns err, whatever happens while writing.
Error SendError(Error err, Writer& out);

}  // namespace quenlow::host
