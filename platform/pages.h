// Large buffers come from the system's page allocator in one piece, zero-filled,
// and go back to it right after use.
#pragma once

#include <cstdint>

// A zero-filled block of `bytes` bytes, or null when none can be had.
void* AllocateZeroedPages(uint64_t bytes);

// Gives back a whole block from AllocateZeroedPages. A null block is ignored.
void ReleasePages(void* block);
