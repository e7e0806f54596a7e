// The file header that opens every BMP file.
#pragma once

#include <cstdint>

// Puts a BMP file header at `fileHeader` (14 bytes): "BM", bfSize `fileBytes`, both reserved
// fields 0, bfOffBits `pixelOffset`.
void PutBitmapFileHeader(uint8_t* fileHeader, uint32_t fileBytes, uint32_t pixelOffset);
