// Keeping a process that holds secrets to itself, on the systems that offer it.
#pragma once

namespace quenlow::platform {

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
