// Small BMP files built byte by byte, with a pixel pattern that tells every byte apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class HeaderKind {
    kPlain,            // 40-byte BITMAPINFOHEADER
    kPlainWithMasks,   // 40 bytes, BI_BITFIELDS, three masks after it
    kPlainWithAlpha,   // 40 bytes, BI_ALPHABITFIELDS, four masks after it
    kV2,               // 52-byte BITMAPV2INFOHEADER: three masks inside the header
    kV3,               // 56-byte BITMAPV3INFOHEADER: four masks inside the header
    kV4,               // 108-byte BITMAPV4HEADER
    kV5,               // 124-byte BITMAPV5HEADER
    kCore,             // 12-byte BITMAPCOREHEADER (OS/2)
};

struct BitmapShape {
    int32_t width = 4;
    int32_t height = 3;
    int bitsPerPixel = 24;
    HeaderKind kind = HeaderKind::kPlain;
    int32_t compression = -1;  // -1: what the kind calls for
    uint32_t gapBytes = 0;     // bytes between what the header needs and the pixels
    int64_t truncateBy = 0;    // bytes cut off the end of the file
    uint8_t seed = 0;
    // kV5 only: bytes of an embedded colour profile ('MBED') stored right after the pixels, as
    // ImageMagick stores every profile. 0: the V5 header names sRGB and holds no profile.
    uint32_t profileAfterPixels = 0;
};

enum { kSourcePadByte = 0xEE };  // fills every stored row's pad bytes: none may reach a tile

std::vector<uint8_t> MakeBitmap(const BitmapShape& shape);

// Where the pixels start in a file made from `shape`.
uint32_t PixelOffsetOf(const BitmapShape& shape);

// Byte i of the profile that a file made from `shape` carries after its pixels.
uint8_t ProfileByte(const BitmapShape& shape, uint32_t i);

// Byte `channel` of pixel x in stored row `storedRow` (0 is the first stored row).
uint8_t PixelByte(const BitmapShape& shape, int32_t x, int32_t storedRow, int channel);

// Reads and writes of the little-endian fields of a file image.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t offset);
void SetU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void SetU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
