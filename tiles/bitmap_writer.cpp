#include "tiles/bitmap_writer.h"

#include "image/bitmap_header.h"
#include "image/little_endian.h"
#include "platform/files.h"

int WriteBitmapFile(const char* tilePath, const uint8_t* infoBlock, uint32_t infoBytes, const void* pixels,
                    uint32_t pixelBytes, TrailingBytes trailer) {
    // Callers keep the whole file within the 32-bit size field.
    uint32_t pixelOffset = kFileHeaderBytes + infoBytes;
    uint8_t fileHeader[kFileHeaderBytes] = {'B', 'M'};
    PutU32(&fileHeader[2], pixelOffset + pixelBytes + trailer.count);  // bfSize; bfReserved1 and 2 stay 0
    PutU32(&fileHeader[10], pixelOffset);  // bfOffBits

    FileHandle file = CreateFileForWriting(tilePath);
    if (file == nullptr) return 0;
    int written = WriteToFile(file, fileHeader, kFileHeaderBytes) && WriteToFile(file, infoBlock, infoBytes) &&
                  WriteToFile(file, pixels, pixelBytes) &&
                  (trailer.count == 0 || WriteToFile(file, trailer.bytes, trailer.count));
    written = CloseFileHandle(file) && written;
    if (!written) RemoveFile(tilePath);  // a full disk or a lost device: no half-written tile
    return written;
}
