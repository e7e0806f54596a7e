// How many tile columns one band of source rows holds, for every format that reads its source in
// bands (formats/image_format.h: kBandBudgetBytes).
#pragma once

#include <cstdint>

// The end (exclusive) of the band that starts at tile column `first` of `columns`: as many
// columns as keep `bandBytes(first, end)` within `budget`, and at least one. `bandBytes` must
// grow with `end`.
template <typename BandBytes>
int32_t BandEndColumn(int32_t first, int32_t columns, uint64_t budget, BandBytes bandBytes) {
    int32_t end = first + 1;
    while (end < columns && bandBytes(first, end + 1) <= budget) ++end;
    return end;
}
