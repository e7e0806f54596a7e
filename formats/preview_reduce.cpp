/*
 * Shrinks a picture by averaging: every picture pixel collects sums and a count of the incoming
 * pixels that fall in it, and is divided out when written. StartPreviewReduction cuts an incoming
 * row into bins and clears the sums, AddPreviewRow adds a row to the picture row, or column for a
 * transposed turn, that it belongs to, and WritePreviewRows makes the pixels. Large sources are
 * sampled at `columnStep` and `rowStep`, which keeps the sums within 32 bits. Rows may come in any
 * order, and an interlaced pass may bring only some pixels of one.
 */
#include "formats/preview_reduce.h"

#include <cstddef>
#include <new>

namespace {

// A picture pixel sums at most about this many incoming pixels along each axis (255 × 257² fits
// in 32 bits).
const int64_t kMostSummedAlong = 256;

// 100000 pixels in 100 bins are 1000 a bin, so the step is (1000 + 255) / 256 = 4 and about 250
// are summed. Up to 256 a bin the step is 1 and no pixel is skipped.
int32_t StepFor(int64_t incoming, int64_t bins) {
    const int64_t widest = (incoming + bins - 1) / bins;
    return int32_t((widest + kMostSummedAlong - 1) / kMostSummedAlong);
}

// Alpha laid over white.
inline uint32_t OverWhite(uint32_t colour, uint32_t alpha) { return (colour * alpha + 255 * (255 - alpha) + 127) / 255; }

// The sums of one bin's pixels of a row, `step` pixels apart from `first`.
template <PixelLayout layout>
inline uint32_t SumPixels(const uint8_t* pixels, int32_t first, int32_t end, int32_t step, uint32_t* sums) {
    uint32_t b = 0, g = 0, r = 0, count = 0;
    for (int32_t x = first; x < end; x += step, ++count) {
        if (layout == kPixelsGrey8) {
            const uint32_t v = pixels[x];
            b += v;
            g += v;
            r += v;
        } else if (layout == kPixelsRgb8) {
            const uint8_t* p = pixels + int64_t(x) * 3;
            r += p[0];
            g += p[1];
            b += p[2];
        } else {
            const uint8_t* p = pixels + int64_t(x) * 4;
            r += OverWhite(p[0], p[3]);
            g += OverWhite(p[1], p[3]);
            b += OverWhite(p[2], p[3]);
        }
    }
    // Sums are held blue first, as the picture wants them, though incoming rows have red first.
    sums[0] += b;
    sums[1] += g;
    sums[2] += r;
    return count;
}

// The first x at or after `start` that is both in the row (firstX + k × xStep) and sampled (a
// multiple of `columnStep`), or `end` for none.
int32_t FirstTaken(int32_t start, int32_t end, int32_t firstX, int32_t xStep, int32_t columnStep) {
    // With `firstX` 4, `xStep` 8 and `start` 10 this gives 4 + (6 + 7) / 8 × 8 = 12. The loop then
    // moves on by whole steps to a multiple of `columnStep`, and may find none before `end`.
    int64_t x = start <= firstX ? firstX : firstX + (int64_t(start - firstX) + xStep - 1) / xStep * xStep;
    while (x < end && x % columnStep != 0) x += xStep;
    return x < end ? int32_t(x) : end;
}

// Pixels are looked up by their x in the full row, so an interlaced pass must have its pixels at
// their final places, with gaps between.
template <PixelLayout layout>
void AddRow(PreviewReduction* reduction, int64_t rowOffset, const uint8_t* pixels, int32_t firstX, int32_t xStep) {
    const int32_t columnStep = reduction->columnStep;
    uint32_t* sums = reduction->sums.data();
    uint32_t* counts = reduction->counts.data();
    for (const PreviewReduction::Bin& bin : reduction->bins) {
        const int64_t at = rowOffset + bin.offset;
        // `firstX` plays no part here: a row with a step of 1 is taken as full.
        if (xStep == 1 && columnStep == 1) {
            counts[at] += SumPixels<layout>(pixels, bin.start, bin.end, 1, sums + at * 3);
            continue;
        }
        // Both steps at once only for an interlaced pass of a sampled source: taken one by one.
        const int32_t step = columnStep == 1 ? xStep : xStep == 1 ? columnStep : 0;
        if (step != 0) {
            const int32_t first = FirstTaken(bin.start, bin.end, firstX, xStep, columnStep);
            counts[at] += SumPixels<layout>(pixels, first, bin.end, step, sums + at * 3);
            continue;
        }
        for (int32_t x = FirstTaken(bin.start, bin.end, firstX, xStep, columnStep); x < bin.end;
             x = FirstTaken(x + 1, bin.end, firstX, xStep, columnStep))
            counts[at] += SumPixels<layout>(pixels, x, x + 1, 1, sums + at * 3);
    }
}

}  // namespace

int64_t PreviewReductionBytes(int32_t width, int32_t height) {
    // Three sums and a count for each pixel, plus 16 bytes for each column and row towards the
    // bins: 800 × 600 needs 7,702,400 bytes.
    return int64_t(width) * height * 4 * int64_t(sizeof(uint32_t)) + (int64_t(width) + height) * 16;
}

bool StartPreviewReduction(PreviewReduction* reduction, int32_t incomingWidth, int32_t incomingHeight,
                           const PreviewTurn& turn, int32_t width, int32_t height) {
    const int32_t acrossBins = turn.transpose ? height : width;  // bins along an incoming row
    const int32_t downBins = turn.transpose ? width : height;
    // Reduces only: with more bins than incoming pixels some bins would have nothing to average.
    if (width <= 0 || height <= 0 || acrossBins > incomingWidth || downBins > incomingHeight) return false;
    if (PreviewReductionBytes(width, height) > kPreviewMostBytes) return false;
    reduction->width = width;
    reduction->height = height;
    reduction->incomingWidth = incomingWidth;
    reduction->incomingHeight = incomingHeight;
    reduction->turn = turn;
    reduction->columnStep = StepFor(incomingWidth, acrossBins);
    reduction->rowStep = StepFor(incomingHeight, downBins);
    // A transposed row runs down the picture, so the vertical flip is the one that mirrors it.
    const bool flipped = turn.transpose ? turn.flipY : turn.flipX;
    try {
        reduction->bins.resize(size_t(acrossBins));
        for (int32_t b = 0; b < acrossBins; ++b) {
            // Shown pixels [low, high) fall in bin b: those whose s × bins / length is b.
            const int64_t low = (int64_t(b) * incomingWidth + acrossBins - 1) / acrossBins;
            // Each bin ends where the next begins, so no pixel is lost or counted twice: 10 pixels
            // in 4 bins give [0, 3), [3, 5), [5, 8) and [8, 10). Flipped, the first becomes [7,
            // 10).
            const int64_t high = (int64_t(b + 1) * incomingWidth + acrossBins - 1) / acrossBins;
            PreviewReduction::Bin& bin = reduction->bins[size_t(b)];
            bin.start = int32_t(flipped ? incomingWidth - high : low);
            bin.end = int32_t(flipped ? incomingWidth - low : high);
            // Transposed, neighbouring bins lie one picture row apart, hence `width` entries.
            bin.offset = turn.transpose ? int64_t(b) * width : b;
        }
        reduction->sums.assign(size_t(width) * size_t(height) * 3, 0);
        reduction->counts.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void AddPreviewRow(PreviewReduction* reduction, int32_t y, const uint8_t* pixels, PixelLayout layout, int32_t firstX,
                   int32_t xStep) {
    if (y < 0 || y >= reduction->incomingHeight || !TakesPreviewRow(*reduction, y)) return;
    const PreviewTurn& turn = reduction->turn;
    const bool flipped = turn.transpose ? turn.flipX : turn.flipY;
    const int32_t downBins = turn.transpose ? reduction->width : reduction->height;
    const int64_t shown = flipped ? reduction->incomingHeight - 1 - y : y;
    // The same division of the length as for the bins: of 10 rows shown in 4, row 4 falls in 4 × 4
    // / 10 = 1 and row 5 in 2.
    const int64_t bin = shown * downBins / reduction->incomingHeight;
    const int64_t rowOffset = turn.transpose ? bin : bin * reduction->width;
    // FirstTaken divides by the step and advances by it, so it must be at least 1.
    if (xStep < 1) xStep = 1;
    switch (layout) {
        case kPixelsGrey8: AddRow<kPixelsGrey8>(reduction, rowOffset, pixels, firstX, xStep); break;
        case kPixelsRgb8: AddRow<kPixelsRgb8>(reduction, rowOffset, pixels, firstX, xStep); break;
        case kPixelsRgba8: AddRow<kPixelsRgba8>(reduction, rowOffset, pixels, firstX, xStep); break;
        default: break;  // decoders give 8-bit samples only
    }
}

int32_t PreviewRowsComplete(const PreviewReduction& reduction, int32_t rowsIn) {
    if (rowsIn >= reduction.incomingHeight) return reduction.height;
    // Turned this way, the picture fills by columns or from the bottom, so no row from the top can
    // be promised before all the input is in.
    if (reduction.turn.transpose || reduction.turn.flipY || rowsIn <= 0) return 0;
    // Picture row b is complete once its last incoming row, ceil((b + 1) × rows / height) - 1, is in.
    return int32_t(int64_t(rowsIn) * reduction.height / reduction.incomingHeight);
}

// Rows must be written from the top, and only once complete, since a later AddPreviewRow does not
// change pixels already written.
void WritePreviewRows(const PreviewReduction& reduction, uint8_t* pixels, int64_t stride, int32_t first, int32_t end) {
    for (int32_t y = first; y < end && y < reduction.height; ++y) {
        uint8_t* row = pixels + int64_t(y) * stride;
        for (int32_t x = 0; x < reduction.width; ++x) {
            const size_t at = size_t(y) * size_t(reduction.width) + size_t(x);
            const uint32_t count = reduction.counts[at];
            uint8_t* to = row + int64_t(x) * 3;
            // No pixel was sampled here: the left neighbour, just written, is repeated, or at the
            // left edge the pixel above. The very first pixel becomes white.
            if (count == 0) {
                const uint8_t* from = x > 0 ? to - 3 : y > 0 ? to - stride : nullptr;
                for (int c = 0; c < 3; ++c) to[c] = from != nullptr ? from[c] : 255;
                continue;
            }
            // Half the count is added to round to the nearest value: a sum of 10 over 4 pixels
            // gives (10 + 2) / 4 = 3.
            for (int c = 0; c < 3; ++c) to[c] = uint8_t((reduction.sums[at * 3 + size_t(c)] + count / 2) / count);
        }
    }
}
