// The threads the process starts: their stacks, and the C library's heaps they allocate from.
#pragma once

#include <cstddef>

namespace quenlow::platform {

/// Makes every thread started from now on (std::thread's among them) take a stack of
/// stack_bytes in place of the system's default (the stack limit: 8 MiB on most Linux systems),
/// and the C library's allocator keep at most heaps heaps (arenas) for all threads together, in
/// place of up to eight for each processor, each reserving 64 MiB of address space: what a
/// process of many threads takes of an address-space limit then follows what it uses. Where the
/// system offers neither setting (macOS, the BSDs, Windows, whose defaults are small already), it
/// does nothing. Call it before the process starts threads.
void SetThreadResources(std::size_t stack_bytes, int heaps);

}  // namespace quenlow::platform
