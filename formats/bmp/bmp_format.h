// BMP files: uncompressed 24- and 32-bit bitmaps, cut into BMP tiles of the source's own header
// kind, row order and colour profile.
#pragma once

#include "formats/image_format.h"

extern const ImageFormat kBitmapFormat;
