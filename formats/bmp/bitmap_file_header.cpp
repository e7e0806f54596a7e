/*
 * Lays out the 14 bytes that AssembleTileFile puts before a tile's info block.
 */
#include "formats/bmp/bitmap_file_header.h"

#include "formats/bmp/little_endian.h"

void PutBitmapFileHeader(uint8_t* fileHeader, uint32_t fileBytes, uint32_t pixelOffset) {
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    PutU32(&fileHeader[2], fileBytes);
    PutU32(&fileHeader[6], 0);  // bfReserved1 and 2
    // With a 40-byte info block this is 14 + 40 = 54.
    PutU32(&fileHeader[10], pixelOffset);
}
