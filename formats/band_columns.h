// How many tile columns one band of source rows holds, for every format that reads its source in
// bands (formats/image_format.h: kBandBudgetBytes).
#pragma once

#include <cstdint>
#include <vector>

#include "image/source_image.h"
#include "image/split_plan.h"

// The end (exclusive) of the band that starts at tile column `first` of `columns`: as many
// columns as keep `bandBytes(first, end)` within `budget`, and at least one. `bandBytes` must
// grow with `end`.
template <typename BandBytes>
int32_t BandEndColumn(int32_t first, int32_t columns, uint64_t budget, BandBytes bandBytes) {
    int32_t end = first + 1;
    while (end < columns && bandBytes(first, end + 1) <= budget) ++end;
    return end;
}

// A run of tile columns, [firstColumn, endColumn), and the bytes of a decoded source row that it
// needs: from byte `firstByte` on, `bytes` of them.
struct ColumnSlice {
    int32_t firstColumn = 0;
    int32_t endColumn = 0;
    int64_t firstByte = 0;
    int64_t bytes = 0;
};

// The plan's tile columns grouped from the left into slices whose bands (the tallest tile row's
// rows, each the slice's bytes of a row of `bitsPerPixel` pixels) keep to `budget`, one column
// at least.
inline std::vector<ColumnSlice> SliceColumns(const SourceImage* image, int64_t bitsPerPixel, uint64_t budget) {
    const uint64_t bandRows = uint64_t(TallestTileHeight(image));
    auto byteRange = [&](int32_t from, int32_t end, int64_t* firstByte, int64_t* count) {
        const int64_t left = TileLeftAt(image, from);
        const int64_t right = TileLeftAt(image, end - 1) + TileWidthAt(image, end - 1);
        *firstByte = left * bitsPerPixel / 8;
        *count = (right * bitsPerPixel + 7) / 8 - *firstByte;
    };
    auto bandBytes = [&](int32_t from, int32_t end) {
        int64_t firstByte, count;
        byteRange(from, end, &firstByte, &count);
        return uint64_t(count) * bandRows;
    };
    std::vector<ColumnSlice> slices;
    for (int32_t from = 0; from < image->columns;) {
        ColumnSlice slice;
        slice.firstColumn = from;
        slice.endColumn = BandEndColumn(from, image->columns, budget, bandBytes);
        byteRange(slice.firstColumn, slice.endColumn, &slice.firstByte, &slice.bytes);
        from = slice.endColumn;
        slices.push_back(slice);
    }
    return slices;
}
