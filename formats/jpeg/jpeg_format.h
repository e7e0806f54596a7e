// JPEG files: judged by their header and cut into JPEG tiles (formats/jpeg/jpeg_tiles.h).
#pragma once

#include "formats/image_format.h"

extern const ImageFormat kJpegFormat;
