// Native side of the page allocator: anonymous mappings arrive zero-filled. munmap needs the
// size, which VirtualFree does not, so one page before the block keeps it.
#include "platform/pages.h"

#include <cstddef>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

}  // namespace

void* AllocateZeroedPages(uint64_t bytes) {
    size_t page = PageSize();
    if (bytes == 0 || bytes > SIZE_MAX - page) return nullptr;
    size_t mapped = size_t(bytes) + page;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    *static_cast<size_t*>(start) = mapped;
    return static_cast<char*>(start) + page;
}

void ReleasePages(void* block) {
    if (block == nullptr) return;
    void* start = static_cast<char*>(block) - PageSize();
    munmap(start, *static_cast<size_t*>(start));
}
