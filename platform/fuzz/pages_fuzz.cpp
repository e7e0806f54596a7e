// Fuzz side of the page allocator, linked in place of the native side when the libFuzzer
// harnesses are built. A block of up to 64 MiB comes from calloc, so that AddressSanitizer sees
// its exact bounds (a mapping is rounded up to whole pages, where an overrun goes unseen) and
// LeakSanitizer reports a block that is never given back. A larger one is mapped as the native
// side maps every block: libFuzzer takes one heap allocation beyond its memory limit for a
// fault, and an input that claims a huge picture makes the code ask for such a block.
#include "platform/pages.h"
#include "platform/fuzz/pages_fuzz.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <sys/mman.h>

namespace {

const uint64_t kHeapBlockLimit = uint64_t(64) << 20;

std::mutex gLock;
// Every block out, with the length of its mapping, or 0 for a heap block. Never destroyed:
// blocks may outlive the static objects.
std::unordered_map<void*, size_t>* gBlocks = nullptr;

void Keep(void* block, size_t mapped) {
    std::lock_guard<std::mutex> hold(gLock);
    if (gBlocks == nullptr) gBlocks = new std::unordered_map<void*, size_t>;
    gBlocks->emplace(block, mapped);
}

}  // namespace

void* AllocateZeroedPages(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    if (bytes <= kHeapBlockLimit) {
        void* block = std::calloc(1, size_t(bytes));
        if (block != nullptr) Keep(block, 0);
        return block;
    }
    void* block = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    Keep(block, size_t(bytes));
    return block;
}

void ReleasePages(void* block) {
    if (block == nullptr) return;
    bool known = false;
    size_t mapped = 0;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gBlocks != nullptr) {
            auto found = gBlocks->find(block);
            if (found != gBlocks->end()) {
                known = true;
                mapped = found->second;
                gBlocks->erase(found);
            }
        }
    }
    if (!known) {
        // Given back twice, or never handed out: the native side would unmap whatever lies there.
        std::fprintf(stderr, "ReleasePages: %p is no block of AllocateZeroedPages\n", block);
        std::abort();
    }
    if (mapped == 0)
        std::free(block);
    else
        munmap(block, mapped);
}

long OutstandingPageBlocks() {
    std::lock_guard<std::mutex> hold(gLock);
    return gBlocks != nullptr ? long(gBlocks->size()) : 0;
}
