/*
 * Builds bitmap files in memory from a BitmapShape, so that tests can choose header form, masks,
 * gap, padding, colour profile and truncation. Small helpers derive the layout, and MakeBitmap
 * fills it in file order. Pixel and profile bytes come from formulas that a test can evaluate
 * again to learn what a given place must hold.
 */
#include "tests/support/bitmap_fixture.h"

#include <cstdlib>

namespace {

uint32_t InfoSizeOf(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::kV2: return 52;
        case HeaderKind::kV3: return 56;
        case HeaderKind::kV4: return 108;
        case HeaderKind::kV5: return 124;
        case HeaderKind::kCore: return 12;
        default: return 40;
    }
}

// Counts only masks that follow a 40-byte header; the longer headers hold theirs within their own
// size.
uint32_t MaskBytesOf(HeaderKind kind) {
    if (kind == HeaderKind::kPlainWithMasks) return 12;
    if (kind == HeaderKind::kPlainWithAlpha) return 16;
    return 0;
}

// An explicit value wins, even one that does not fit the header kind. Otherwise 3 (bit fields) or
// 6 (bit fields with alpha) announces the masks.
uint32_t CompressionOf(const BitmapShape& shape) {
    if (shape.compression >= 0) return uint32_t(shape.compression);
    if (shape.kind == HeaderKind::kPlainWithMasks) return 3;
    if (shape.kind == HeaderKind::kPlainWithAlpha) return 6;
    if (shape.kind != HeaderKind::kPlain && shape.kind != HeaderKind::kCore && shape.bitsPerPixel == 32) return 3;
    return 0;
}

// Rows are padded to a multiple of four bytes: 30 pixels of 24 bits take 90 bytes and a stride of
// 92.
int64_t StrideOf(const BitmapShape& shape) {
    int64_t rowBytes = int64_t(std::abs(shape.width)) * (shape.bitsPerPixel / 8);
    return (rowBytes + 3) / 4 * 4;
}

}  // namespace

// Fields are little-endian, and the caller must keep o + 3 inside the vector. Widening before the
// shift keeps the top byte out of a signed int's sign bit.
uint32_t GetU32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t GetU16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
void SetU32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}
void SetU16(std::vector<uint8_t>& b, size_t o, uint16_t v) {
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}

uint32_t PixelOffsetOf(const BitmapShape& shape) {
    return 14 + InfoSizeOf(shape.kind) + MaskBytesOf(shape.kind) + shape.gapBytes;
}

// The sum is kept modulo 256: x = 40 with row, channel and seed 0 gives 280 + 3 = 283, stored as
// 27. Rows count in file order, not from the top of the picture.
uint8_t PixelByte(const BitmapShape& shape, int32_t x, int32_t storedRow, int channel) {
    return uint8_t(x * 7 + storedRow * 31 + channel * 101 + shape.seed * 17 + (x >> 5) * 3 + (storedRow >> 3) * 5);
}

uint8_t ProfileByte(const BitmapShape& shape, uint32_t i) { return uint8_t(i * 13 + 5 + shape.seed); }

std::vector<uint8_t> MakeBitmap(const BitmapShape& shape) {
    uint32_t infoSize = InfoSizeOf(shape.kind);
    uint32_t offset = PixelOffsetOf(shape);
    int64_t stride = StrideOf(shape);
    // The height may be negative, which marks rows stored top-down; widening before abs keeps even
    // the lowest int32_t valid.
    int64_t rows = std::abs(int64_t(shape.height));
    std::vector<uint8_t> file(size_t(offset + stride * rows), 0);

    file[0] = 'B';
    file[1] = 'M';
    SetU32(file, 2, uint32_t(file.size()));
    SetU32(file, 10, offset);
    SetU32(file, 14, infoSize);
    // The 12-byte header has 16-bit dimensions, so larger values lose their upper bits.
    if (shape.kind == HeaderKind::kCore) {
        SetU16(file, 18, uint16_t(shape.width));
        SetU16(file, 20, uint16_t(shape.height));
        SetU16(file, 22, 1);
        SetU16(file, 24, uint16_t(shape.bitsPerPixel));
    } else {
        SetU32(file, 18, uint32_t(shape.width));
        SetU32(file, 22, uint32_t(shape.height));
        SetU16(file, 26, 1);
        SetU16(file, 28, uint16_t(shape.bitsPerPixel));
        SetU32(file, 30, CompressionOf(shape));
        SetU32(file, 34, uint32_t(stride * rows));
        SetU32(file, 38, 3780);  // distinctive values that a tile must carry unchanged
        SetU32(file, 42, 2835);
        SetU32(file, 46, 0);
        SetU32(file, 50, 0);
        if (infoSize >= 52 || MaskBytesOf(shape.kind) > 0) {
            size_t masks = 54;  // masks stand at the same file offset in both forms
            SetU32(file, masks, 0x00FF0000);
            SetU32(file, masks + 4, 0x0000FF00);
            SetU32(file, masks + 8, 0x000000FF);
            // A 52-byte header ends at offset 66, so a fourth mask there would land on the bytes
            // after it.
            if (infoSize >= 56 || shape.kind == HeaderKind::kPlainWithAlpha) SetU32(file, masks + 12, 0xFF000000);
        }
        if (infoSize >= 108) SetU32(file, 14 + 56, 0x73524742);  // 'sRGB'
    }
    for (uint32_t i = offset - shape.gapBytes; i < offset; ++i) file[i] = uint8_t(0xA0 + i % 7);

    int bytesPerPixel = shape.bitsPerPixel / 8;
    for (int64_t row = 0; row < rows; ++row) {
        uint8_t* line = &file[size_t(offset + row * stride)];
        int64_t x = 0;
        for (; x < std::abs(shape.width); ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                line[x * bytesPerPixel + c] = PixelByte(shape, int32_t(x), int32_t(row), c);
        // x still holds the pixel count here, so padding starts right after the last pixel.
        for (int64_t pad = x * bytesPerPixel; pad < stride; ++pad) line[pad] = kSourcePadByte;
    }
    // The profile is appended after the pixels, so the colour space and file size written earlier
    // must be replaced.
    if (shape.kind == HeaderKind::kV5 && shape.profileAfterPixels > 0) {
        size_t at = file.size();
        SetU32(file, 14 + 56, 0x4D424544);  // 'MBED'
        SetU32(file, 14 + 112, uint32_t(at - 14));  // bV5ProfileData counts from the info header
        SetU32(file, 14 + 116, shape.profileAfterPixels);
        for (uint32_t i = 0; i < shape.profileAfterPixels; ++i) file.push_back(ProfileByte(shape, i));
        SetU32(file, 2, uint32_t(file.size()));
    }
    // Cutting comes last, so the header still states the full size. truncateBy must not exceed the
    // file's length, or the subtraction wraps.
    if (shape.truncateBy > 0) file.resize(file.size() - size_t(shape.truncateBy));
    return file;
}
