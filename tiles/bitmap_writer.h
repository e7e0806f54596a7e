// Writing one complete BMP file.
#pragma once

#include <cstdint>

// Bytes that follow the pixels in the file: a V5 colour profile stored after them. The caller
// has pointed bV5ProfileData at them. Empty for most files.
struct TrailingBytes {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
};

// Writes a BMP file at `tilePath`: a new 14-byte file header, then `infoBytes` bytes of
// `infoBlock` (the info header and whatever must precede the pixels), then `pixelBytes` bytes
// of `pixels`, in three writes, and the trailing bytes, when there are any, in a fourth; bfSize
// counts them all. Any file of that name is replaced. 1 when the whole file was written; 0 when
// it could not be created or completely written, and then no file is left.
int WriteBitmapFile(const char* tilePath, const uint8_t* infoBlock, uint32_t infoBytes, const void* pixels,
                    uint32_t pixelBytes, TrailingBytes trailer = TrailingBytes());
