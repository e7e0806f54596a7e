// A JPEG source's preview: decoded at the smallest of libjpeg's DCT scalings (1/8 to 8/8) whose
// output is still twice the picture each way, then averaged down to it exactly
// (formats/preview_reduce.h), turned upright by its EXIF orientation. Grey is shown grey; CMYK and YCCK are shown through a plain
// conversion to RGB (Adobe's inverted CMYK as Adobe writes it). What the run refuses as damaged
// (a warning of libjpeg, a premature end, a table that no scan can have used) refuses the
// preview too.
#pragma once

#include <cstdint>

#include "formats/preview_picture.h"

struct SourceImage;

// The row's decodePreview (formats/image_format.h).
int DecodeJpegPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink);
