// Narrowing the process's own rights, on the systems that offer it.
#pragma once

#include "platform/protect.h"

namespace quenlow::platform {

/// Gives up rights the process no longer needs.
class Confinement {
 public:
  virtual ~Confinement() = default;
  /// Restricts the process to the pledge(2) promises given, for good; the programs it executes
  /// stay unrestricted. Returns whether the process is now restricted to them: false where the
  /// system offers no such narrowing or refused it, and the process keeps the rights it had.
  virtual bool Narrow(const char* promises) = 0;
  /// Refuses, for the process and every program it starts from then on, the system calls that
  /// neither the host nor GnuPG, its agent or a pinentry need. Returns whether the filter is in
  /// place; calls after the first only tell.
  virtual bool FilterSystemCalls() = 0;
};

/// The system's own narrowing: pledge(2) on OpenBSD, nothing elsewhere; the system-call filter
/// of platform/protect.h (Linux).
class SystemConfinement : public Confinement {
 public:
  bool Narrow(const char* promises) override;
  bool FilterSystemCalls() override { return platform::FilterSystemCalls(); }
};

}  // namespace quenlow::platform
