// Which bits of a stored pixel hold each channel, as Windows reads a bitmap: a 24-bit one and a
// 32-bit one without BI_BITFIELDS hold blue, green, red (and a byte Windows ignores) in that
// order; the masks of BI_BITFIELDS say where each colour is; an alpha mask, where the header
// has one, gives the bitmap alpha.
#pragma once

#include <cstdint>

#include "formats/bmp/bitmap_header.h"
#include "formats/pixel_band.h"

struct BitmapMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;  // 0: the bitmap has no alpha
};

enum : uint32_t {
    kRedMask = 0x00FF0000,
    kGreenMask = 0x0000FF00,
    kBlueMask = 0x000000FF,
    kAlphaMask = 0xFF000000,
};

// The masks of an accepted bitmap's header: the colours from BI_BITFIELDS (or BI_ALPHABITFIELDS)
// where it says so, else in the usual order; the alpha mask of a V3, V4 or V5 header (a V4 or V5
// one without BI_BITFIELDS too) and of BI_ALPHABITFIELDS, else none.
BitmapMasks MasksOfBitmap(const BitmapHeader& header);

// The layout its pixels are read in: RGBA where a 32-bit bitmap has an alpha mask, else RGB.
PixelLayout LayoutOfBitmap(const BitmapHeader& header);

// 1 when the colours are in the usual order and alpha, if any, in the fourth byte: the pixels
// are read by moving bytes.
bool HasUsualMasks(const BitmapMasks& masks);

// Turns one stored row of `width` pixels of a 24- or 32-bit bitmap into a row of `layout` (RGB,
// or RGBA where the masks have alpha), each channel through its mask.
void ConvertBitmapRow(const BitmapHeader& header, const BitmapMasks& masks, PixelLayout layout, const uint8_t* from,
                      uint8_t* to, int64_t width);
