// Writing one complete BMP file.
#pragma once

#include <cstdint>

// Writes a BMP file at `tilePath`: a new 14-byte file header, then `infoBytes` bytes of
// `infoBlock` (the info header and whatever must precede the pixels), then `pixelBytes` bytes
// of `pixels`, in three writes. Any file of that name is replaced. 1 when the whole file was
// written; 0 when it could not be created or completely written, and then no file is left.
int WriteBitmapFile(const char* tilePath, const uint8_t* infoBlock, uint32_t infoBytes, const void* pixels,
                    uint32_t pixelBytes);
