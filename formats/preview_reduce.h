// The reduction of a source to its preview picture (formats/preview_picture.h): each pixel of
// the picture is the average of the source pixels under it (a box filter), summed from rows as a
// decoder gives them, turned as the picture is shown. Every format's decodePreview feeds one.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/preview_picture.h"
#include "image/pixel_layout.h"

// How the rows that come are turned to be shown: shown(x, y) = flip(transpose?(incoming)), first
// transposed, then mirrored across the shown picture's own axes (a JPEG's EXIF turn).
struct PreviewTurn {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;
};

struct PreviewReduction {
    int32_t width = 0, height = 0;                  // the picture
    int32_t incomingWidth = 0, incomingHeight = 0;  // the rows as they come
    PreviewTurn turn;
    // A source far larger than its picture is sampled: every columnStep-th pixel of every
    // rowStep-th row, so that a picture pixel sums at most about 2^16 pixels and its sums keep
    // to 32 bits.
    int32_t columnStep = 1, rowStep = 1;
    // The incoming pixels [start, end) of a row that fall in one picture pixel, and that pixel's
    // place in a picture row (or its row's, when the turn transposes).
    struct Bin {
        int32_t start, end;
        int64_t offset;
    };
    std::vector<Bin> bins;
    std::vector<uint32_t> sums;    // blue, green and red of each picture pixel
    std::vector<uint32_t> counts;  // the incoming pixels summed into each
};

// The memory a reduction into a `width` × `height` picture holds besides the picture.
int64_t PreviewReductionBytes(int32_t width, int32_t height);

// Prepares `reduction` for rows of `incomingWidth` pixels, `incomingHeight` of them, reduced into
// a `width` × `height` picture (no larger than the rows shown under `turn`). False when its
// memory (PreviewReductionBytes) would pass kPreviewMostBytes or cannot be had.
bool StartPreviewReduction(PreviewReduction* reduction, int32_t incomingWidth, int32_t incomingHeight,
                           const PreviewTurn& turn, int32_t width, int32_t height);

// True when incoming row `y` is summed at all (a sampled source skips rows): a decoder that can
// pass over rows cheaply (a bitmap) need not read the others.
inline bool TakesPreviewRow(const PreviewReduction& reduction, int32_t y) { return y % reduction.rowStep == 0; }

// Sums incoming row `y` (`layout` 8-bit grey, RGB or RGBA: alpha is laid over white). Only the
// pixels firstX, firstX + xStep, ... are in the row (an interlaced PNG's pass); the others are
// left alone.
void AddPreviewRow(PreviewReduction* reduction, int32_t y, const uint8_t* pixels, PixelLayout layout,
                   int32_t firstX = 0, int32_t xStep = 1);

// How many picture rows from the top are complete once incoming rows [0, rowsIn) are summed: they
// come from the top only when the turn neither transposes nor flips them, else all at the end.
int32_t PreviewRowsComplete(const PreviewReduction& reduction, int32_t rowsIn);

// Writes picture rows [first, end) as blue, green, red, `stride` bytes a row. A pixel that no
// incoming pixel has reached yet (an early pass of an interlaced PNG) repeats the one to its left,
// or above it.
void WritePreviewRows(const PreviewReduction& reduction, uint8_t* pixels, int64_t stride, int32_t first, int32_t end);

// The stride of a picture `width` pixels wide: its rows as a 24-bit DIB's, a multiple of 4 bytes.
inline int64_t PreviewStride(int32_t width) { return (int64_t(width) * 3 + 3) / 4 * 4; }
