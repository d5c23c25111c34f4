// Narrowing the process's own rights, on the systems that offer it.
#pragma once

namespace quenlow::platform {

/// Gives up rights the process no longer needs.
class Confinement {
 public:
  virtual ~Confinement() = default;
  /// Restricts the process to the pledge(2) promises given, for good; the programs it executes
  /// stay unrestricted. Returns whether the process is now restricted to them: false where the
  /// system offers no such narrowing or refused it, and the process keeps the rights it had.
  virtual bool Narrow(const char* promises) = 0;
};

/// The system's own narrowing: pledge(2) on OpenBSD, nothing elsewhere.
class SystemConfinement : public Confinement {
 public:
  bool Narrow(const char* promises) override;
};

/// Keeps the process's memory to itself, for good, as a process holding secrets should from its
/// start: it writes no core file, and no other process of the user may attach to it or read its
/// memory (Linux: not dumpable; FreeBSD: tracing disabled; macOS: attaching denied). Returns
/// whether every part took effect; the host runs on either way.
bool ProtectProcess();

/// On Linux, a system-call filter for the process and every program it starts from then on,
/// refusing with EPERM what neither the host nor GnuPG, its agent or a pinentry needs: tracing or
/// reading other processes, kernel modules, mounts, kexec, bpf, perf events, io_uring and
/// userfaultfd. Installed once; later calls only tell whether it is. False elsewhere.
bool FilterSystemCalls();

}  // namespace quenlow::platform
