// Decoding a rectangle of a source whose coefficients are held (formats/jpeg/jpeg_coefficients.h)
// without decoding the rest: the iMCU-aligned stored rectangle around it, one iMCU wider on each
// side where the picture has it, is copied losslessly into a small sequential JPEG in memory and
// decoded from there. Each block's inverse DCT is its own, and the margin gives the upsampling
// at the rectangle's edges the real neighbours, so the rectangle's pixels are those of the
// whole file decoded with the same settings (libjpeg's defaults: ISLOW, fancy upsampling).
#pragma once

#include <cstdint>

#include "formats/jpeg/jpeg_coefficients.h"

// The stored rectangle that decoding `stored` reads: on the iMCU grid, one iMCU beyond it on each
// side where the picture goes on.
PixelRect Surroundings(const JpegCoefficients& source, const PixelRect& stored);

// The bytes a region decode of `around` holds besides its output: the copy's coefficient arrays.
uint64_t RegionWorkingBytes(const JpegCoefficients& source, const PixelRect& around);

// A region's libjpeg objects and buffers, owned by the caller so that a jump out of libjpeg
// leaves them to be freed. Both objects take the caller's trap (SetJpegTrap) before StartRegion.
struct JpegRegion {
    jpeg_compress_struct copier{};   // writes the copy
    jpeg_decompress_struct decoder{};  // reads it
    unsigned char* copy = nullptr;  // the copy, from jpeg_mem_dest (malloc)
    unsigned long copyBytes = 0;
    JSAMPLE* line = nullptr;  // one decoded row of the copy
};

// Writes the copy of `around` and starts its decoder, header read, on the source's colour space;
// out_color_space is the caller's to choose before it decodes (the source's own by default).
void StartRegion(const JpegCoefficients& source, const PixelRect& around, JpegTrap* trap,
                 const std::atomic<int32_t>* stop, JpegRegion* region);

// Decodes the started region row by row and puts each of its pixels that lies in the shown
// rectangle `shown` (whose stored rectangle `around` holds) at its place upright, the source's
// orientation undone: pixel (shown.x, shown.y) at `out`, rows `stride` bytes apart, in the
// decoder's output components. False when its row buffer finds no memory.
bool DecodeRegionShown(const JpegCoefficients& source, const PixelRect& around, const PixelRect& shown,
                       JpegRegion* region, uint8_t* out, int64_t stride);

// Destroys the objects and frees the buffers; a region never started is released too.
void ReleaseRegion(JpegRegion* region);
