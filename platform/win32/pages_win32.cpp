// Win32 side of the page allocator: committed pages arrive zero-filled.
#include "platform/pages.h"

#include <windows.h>

void* AllocateZeroedPages(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    return VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE);
}

void ReleasePages(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
