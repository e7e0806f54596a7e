// A tile encoded into memory, a whole file, waiting for its turn to be written.
#pragma once

#include <cstddef>

struct EncodedTile {
    void* bytes = nullptr;  // from the codec's allocator (malloc); freed with std::free
    size_t count = 0;
    bool lossless = false;  // a JPEG tile made of the source's own coefficients
};
