#include "formats/bmp/bitmap_masks.h"

#include "formats/bmp/little_endian.h"

namespace {

enum : uint32_t {
    kCompressionBitfields = 3,
    kCompressionAlphaBitfields = 6,
};

// The mask at `offset` of the info block, or 0 where the block is shorter.
uint32_t MaskAt(const BitmapHeader& header, uint32_t offset) {
    return header.infoBlock.size() >= offset + 4 ? ReadU32(&header.infoBlock[offset]) : 0;
}

// One channel of a stored pixel through its mask, widened or narrowed to 8 bits (a mask of 8
// bits gives its bits as they are); 0 for an empty mask.
inline uint8_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t top = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    return uint8_t((value * 255 + top / 2) / top);
}

}  // namespace

void ConvertBitmapRow(const BitmapHeader& header, const BitmapMasks& masks, PixelLayout layout, const uint8_t* from,
                      uint8_t* to, int64_t width) {
    if (header.bitsPerPixel == 24) {
        for (int64_t x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
        return;
    }
    const bool alpha = layout == kPixelsRgba8;
    const int64_t outBytes = alpha ? 4 : 3;
    if (HasUsualMasks(masks)) {
        for (int64_t x = 0; x < width; ++x, from += 4, to += outBytes) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (alpha) to[3] = from[3];
        }
        return;
    }
    for (int64_t x = 0; x < width; ++x, from += 4, to += outBytes) {
        const uint32_t pixel = ReadU32(from);
        to[0] = Channel(pixel, masks.red);
        to[1] = Channel(pixel, masks.green);
        to[2] = Channel(pixel, masks.blue);
        if (alpha) to[3] = Channel(pixel, masks.alpha);
    }
}

BitmapMasks MasksOfBitmap(const BitmapHeader& header) {
    BitmapMasks masks = {kRedMask, kGreenMask, kBlueMask, 0};
    if (header.bitsPerPixel != 32 || header.infoBlock.size() < kInfoHeaderBytes) return masks;
    const uint32_t infoSize = ReadU32(&header.infoBlock[0]);
    const uint32_t compression = ReadU32(&header.infoBlock[kInfoCompression]);
    // The masks follow a 40-byte header, or stand at the same place inside a larger one.
    const bool bitfields = compression == kCompressionBitfields || compression == kCompressionAlphaBitfields;
    if (bitfields) {
        masks.red = MaskAt(header, kInfoMasks);
        masks.green = MaskAt(header, kInfoMasks + 4);
        masks.blue = MaskAt(header, kInfoMasks + 8);
    }
    const bool alphaInHeader = infoSize >= 108 || (infoSize >= 56 && bitfields);
    if (alphaInHeader || compression == kCompressionAlphaBitfields) masks.alpha = MaskAt(header, kInfoMasks + 12);
    return masks;
}

PixelLayout LayoutOfBitmap(const BitmapHeader& header) {
    return MasksOfBitmap(header).alpha != 0 ? kPixelsRgba8 : kPixelsRgb8;
}

bool HasUsualMasks(const BitmapMasks& masks) {
    return masks.red == kRedMask && masks.green == kGreenMask && masks.blue == kBlueMask &&
           (masks.alpha == 0 || masks.alpha == kAlphaMask);
}
