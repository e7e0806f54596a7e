// A PNG source's preview: every row decoded by libspng in 8 bits a sample (RGBA where there is
// transparency, grey for grey of 8 bits or fewer, else RGB: palettes expanded, 16-bit samples
// narrowed, fewer bits widened) and averaged into the picture as it comes
// (formats/preview_reduce.h), alpha laid over white. A PNG can only be read from its top: the
// picture is told row by row as each of its rows is complete, and an interlaced image's once,
// whole, after its last pass (a row once told is never written again). Damage that the decode meets (a CRC of any
// chunk, the zlib stream, a row, a file cut short, no end chunk) refuses it; the rows told by
// then stay drawn.
#pragma once

#include <cstdint>

#include "formats/preview_picture.h"

struct SourceImage;

// The row's decodePreview (formats/image_format.h).
int DecodePngPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink);
