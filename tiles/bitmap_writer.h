// Writing one complete BMP file.
#pragma once

#include <cstdint>

// Puts a BMP file header at `fileHeader` (14 bytes): "BM", bfSize `fileBytes`, both reserved
// fields 0, bfOffBits `pixelOffset`.
void PutBitmapFileHeader(uint8_t* fileHeader, uint32_t fileBytes, uint32_t pixelOffset);

// Writes the `fileBytes` bytes of `file` (a file header, the info header and whatever precedes
// the pixels, the pixels, and a colour profile kept after them) at `tilePath` in one write.
// Any file of that name is replaced. 1 when the whole file was written; 0 when it could not be
// created or completely written, and then no file is left.
int WriteBitmapFile(const char* tilePath, const uint8_t* file, uint32_t fileBytes);
