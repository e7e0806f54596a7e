// Native side of the page allocator: anonymous mappings arrive zero-filled.
#include "platform/pages.h"

#include <cstddef>

#include <sys/mman.h>

void* AllocateZeroedPages(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    void* block = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void ReleasePages(void* block, uint64_t bytes) {
    if (block != nullptr) munmap(block, static_cast<size_t>(bytes));
}
