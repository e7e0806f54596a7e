#include "tiles/bitmap_writer.h"

#include "image/little_endian.h"
#include "platform/files.h"

void PutBitmapFileHeader(uint8_t* fileHeader, uint32_t fileBytes, uint32_t pixelOffset) {
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    PutU32(&fileHeader[2], fileBytes);
    PutU32(&fileHeader[6], 0);  // bfReserved1 and 2
    PutU32(&fileHeader[10], pixelOffset);
}

int WriteBitmapFile(const char* tilePath, const uint8_t* file, uint32_t fileBytes) {
    FileHandle tile = CreateFileForWriting(tilePath);
    if (tile == nullptr) return 0;
    int written = WriteToFile(tile, file, fileBytes);
    written = CloseFileHandle(tile) && written;
    if (!written) RemoveFile(tilePath);  // a full disk or a lost device: no half-written tile
    return written;
}
