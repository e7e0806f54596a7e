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

}  // namespace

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
