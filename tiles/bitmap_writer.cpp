/*
 * Fills in the BMP file header byte by byte at fixed offsets, and passes a file already complete
 * in memory to WriteTileFile, returning its result.
 */
#include "tiles/bitmap_writer.h"

#include "image/little_endian.h"
#include "tiles/tile_file.h"

void PutBitmapFileHeader(uint8_t* fileHeader, uint32_t fileBytes, uint32_t pixelOffset) {
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    PutU32(&fileHeader[2], fileBytes);
    PutU32(&fileHeader[6], 0);  // bfReserved1 and 2
    PutU32(&fileHeader[10], pixelOffset);
}

int WriteBitmapFile(const char* tilePath, const uint8_t* file, uint32_t fileBytes) {
    return WriteTileFile(tilePath, file, fileBytes);
}
