// What a PNG run (formats/png/png_tiles.h) has held, read from its private state: for the tests
// that check its memory and its encoding window. Defined in png_tiles.cpp beside that state; no
// other production file includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

struct PngTileRun;

// The bytes of the run's bands (or of the whole interlaced image), the most tiles encoded ahead
// of the writer at once, the most bytes of encoded tiles waiting at once, and the encoding
// threads' window (twice their number, or a band's tiles and one more per thread where those
// fit).
struct PngRunHolding {
    uint64_t bandBytes = 0;
    int32_t mostTilesAhead = 0;
    size_t mostEncodedBytes = 0;
    int32_t window = 0;
};
PngRunHolding PngRunHeld(const PngTileRun* run);
