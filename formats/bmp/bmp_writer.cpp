/*
 * Builds a complete BMP file in memory from a band of decoded pixels. EncodeBitmapTile picks the
 * depth and header kind from the layout's alpha and the colour profile, sizes the file in 64 bits,
 * fills the headers into a zeroed block, then has StoreRow convert each row through Sample8 and
 * puts the profile last. Nothing is kept between calls, and `out` is filled in only on success, so
 * a failed call leaves nothing to free.
 */
#include "formats/bmp/bmp_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/bmp/bitmap_file_header.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_masks.h"
#include "formats/bmp/little_endian.h"
#include "formats/image_format.h"

namespace {

enum : uint32_t {
    kCompressionRgb = 0,
    kCompressionBitfields = 3,
    kColourSpaceSrgb = 0x73524742,   // 'sRGB'
    kProfileEmbedded = 0x4D424544,   // 'MBED'
    kIntentImages = 4,               // LCS_GM_IMAGES: perceptual
    kPixelsPerMetre = 2835,          // 72 dots per inch
    kV5Intent = 108,
};

// Sample `index` of a pixel of `layout` at `pixel`, as 8 bits.
inline uint8_t Sample8(PixelLayout layout, const uint8_t* pixel, int32_t index) {
    if (BytesPerSample(layout) == 1) return pixel[index];
    uint16_t value;
    // Copied bytewise, since a 16-bit sample in a byte buffer need not be aligned.
    std::memcpy(&value, pixel + 2 * index, 2);
    // Adding 32767, half the divisor, rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives
    // 255. The largest sum still fits in 32 bits.
    return uint8_t((uint32_t(value) * 255 + 32767) / 65535);
}

// One row of the picture as stored BGR or BGRA bytes.
void StoreRow(const PixelBand& pixels, const uint8_t* from, uint8_t* to, bool alpha) {
    const PixelLayout layout = pixels.layout;
    const int32_t fromBytes = BytesPerPixel(layout);
    const bool grey = IsGrey(layout);
    for (int32_t x = 0; x < pixels.width; ++x, from += fromBytes) {
        if (grey) {
            to[0] = to[1] = to[2] = Sample8(layout, from, 0);
        } else {
            // The band holds red first, a BMP blue first, so samples 2, 1, 0 are stored in that
            // order.
            to[0] = Sample8(layout, from, 2);
            to[1] = Sample8(layout, from, 1);
            to[2] = Sample8(layout, from, 0);
        }
        if (alpha) {
            to[3] = Sample8(layout, from, 3);
            to += 4;
        } else {
            to += 3;
        }
    }
}

}  // namespace

int EncodeBitmapTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out) {
    const bool alpha = HasAlpha(pixels.layout);
    const bool profile = encoding.profile != nullptr && encoding.profileBytes != 0;
    const int32_t bitsPerPixel = alpha ? 32 : 24;
    // Alpha masks and an embedded profile both need fields that only the longer V5 header has.
    const uint32_t infoBytes = alpha || profile ? uint32_t(kV5HeaderBytes) : uint32_t(kInfoHeaderBytes);
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 16.
    const uint64_t stride = uint64_t(RowStride(pixels.width, bitsPerPixel));
    const uint64_t pixelBytes = stride * uint64_t(pixels.height);
    const uint64_t pixelOffset = kFileHeaderBytes + infoBytes;
    const uint64_t fileBytes = pixelOffset + pixelBytes + (profile ? encoding.profileBytes : 0);
    if (fileBytes > UINT32_MAX) return kTileNotWritten;  // no BMP file can hold it
    // Zeroed memory supplies the row padding, the header fields not set below and the high bytes
    // of the two 16-bit fields written as single bytes.
    uint8_t* file = static_cast<uint8_t*>(std::calloc(1, size_t(fileBytes)));
    if (file == nullptr) return kTileMemoryFailed;

    PutBitmapFileHeader(file, uint32_t(fileBytes), uint32_t(pixelOffset));
    uint8_t* info = file + kFileHeaderBytes;
    PutU32(&info[0], infoBytes);
    PutU32(&info[kInfoWidth], uint32_t(pixels.width));
    PutU32(&info[kInfoHeight], uint32_t(pixels.height));  // positive: bottom-up
    info[12] = 1;                                          // biPlanes
    info[kInfoBitCount] = uint8_t(bitsPerPixel);
    PutU32(&info[kInfoCompression], alpha ? kCompressionBitfields : kCompressionRgb);
    PutU32(&info[kInfoSizeImage], uint32_t(pixelBytes));
    PutU32(&info[24], kPixelsPerMetre);
    PutU32(&info[28], kPixelsPerMetre);
    if (infoBytes == kV5HeaderBytes) {
        if (alpha) {
            PutU32(&info[kInfoMasks], kRedMask);
            PutU32(&info[kInfoMasks + 4], kGreenMask);
            PutU32(&info[kInfoMasks + 8], kBlueMask);
            PutU32(&info[kInfoMasks + 12], kAlphaMask);
        }
        PutU32(&info[kV5CsType], profile ? kProfileEmbedded : kColourSpaceSrgb);
        PutU32(&info[kV5Intent], kIntentImages);
        if (profile) {
            // Counted from the start of the info header: the profile follows the pixels.
            PutU32(&info[kV5ProfileData], uint32_t(infoBytes + pixelBytes));
            PutU32(&info[kV5ProfileSize], uint32_t(encoding.profileBytes));
        }
    }

    uint8_t* rows = file + pixelOffset;
    // Bottom-up order: with 3 rows, row 0 goes to slot 2 and row 2 to slot 0.
    for (int32_t y = 0; y < pixels.height; ++y)
        StoreRow(pixels, pixels.pixels + int64_t(y) * pixels.stride,
                 rows + uint64_t(pixels.height - 1 - y) * stride, alpha);
    if (profile) std::memcpy(rows + pixelBytes, encoding.profile, encoding.profileBytes);
    // The block passes to the caller, to be released with std::free.
    out->bytes = file;
    out->count = size_t(fileBytes);
    out->lossless = false;
    return kTileWritten;
}
