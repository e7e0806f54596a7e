// A bitmap source's preview: its stored rows read from the top of the picture down (whichever
// order the file keeps them in), a chunk at a time, each turned into RGB or RGBA through its masks
// as the reader serves them and averaged into the picture (formats/preview_reduce.h), alpha laid
// over white. A picture far larger than its preview is sampled: only the rows it sums are read.
#pragma once

#include <cstdint>

#include "formats/preview_picture.h"

struct SourceImage;

// The row's decodePreview (formats/image_format.h).
int DecodeBitmapPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink);
