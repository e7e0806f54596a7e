// A block of pages kept from one band or tile to the next, grown only when a larger one is
// needed, so that a run has its pages once rather than for every tile.
#pragma once

#include <cstdint>

#include "platform/pages.h"

inline void ReleasePageBlock(uint8_t** block, uint64_t* bytes) {
    ReleasePages(*block);
    *block = nullptr;
    *bytes = 0;
}

// A block of at least `bytes`: `*block` when it is large enough, else a new one (the old one
// given back first, so that there is never more than one). Null when none can be had.
inline uint8_t* TakePageBlock(uint8_t** block, uint64_t* blockBytes, uint64_t bytes) {
    if (*block != nullptr && *blockBytes >= bytes) return *block;
    ReleasePageBlock(block, blockBytes);
    *block = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (*block != nullptr) *blockBytes = bytes;
    return *block;
}
