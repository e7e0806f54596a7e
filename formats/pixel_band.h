// Decoded pixels, where a source of one format meets tiles of another: every format's reader
// serves its source as bands in one of these layouts, and every format's writer encodes a tile
// from such pixels (formats/image_format.h). A conversion is a reader and a writer; a source cut
// into tiles of its own format keeps its format's own path instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_layout.h"

inline int32_t SamplesPerPixel(PixelLayout layout) {
    static const int32_t kSamples[] = {1, 3, 4, 1, 3, 4};
    return kSamples[layout];
}
inline int32_t BytesPerSample(PixelLayout layout) { return layout >= kPixelsGrey16 ? 2 : 1; }
inline int32_t BytesPerPixel(PixelLayout layout) { return SamplesPerPixel(layout) * BytesPerSample(layout); }
inline bool HasAlpha(PixelLayout layout) { return layout == kPixelsRgba8 || layout == kPixelsRgba16; }
inline bool IsGrey(PixelLayout layout) { return layout == kPixelsGrey8 || layout == kPixelsGrey16; }

// Rows of the picture as it is shown (upright, after a JPEG's EXIF orientation), the top row
// first: columns [left, left + width) of rows [top, top + height), pixel (left, top) at `pixels`,
// one row `stride` bytes after the one above it.
struct PixelBand {
    PixelLayout layout = kPixelsRgb8;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;
    const uint8_t* pixels = nullptr;
};

// The part of `band` that is the rectangle [left, left + width) × [top, top + height) of the
// picture, which the band must hold.
inline PixelBand PartOfBand(const PixelBand& band, int32_t left, int32_t top, int32_t width, int32_t height) {
    PixelBand part = band;
    part.pixels = band.pixels + int64_t(top - band.top) * band.stride + int64_t(left - band.left) * BytesPerPixel(band.layout);
    part.left = left;
    part.top = top;
    part.width = width;
    part.height = height;
    return part;
}

// What a writer is given besides a tile's pixels.
struct TileEncoding {
    int32_t quality = 90;              // a JPEG tile's quality, 1 to 100
    const uint8_t* profile = nullptr;  // the source's ICC colour profile, or null without one
    size_t profileBytes = 0;
};
