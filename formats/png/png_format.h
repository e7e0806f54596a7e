// PNG files: every colour type and depth, cut into PNG tiles of the source's own depth and colour
// type with the chunks a tile carries on (formats/png/png_source.h).
#pragma once

#include "formats/image_format.h"

extern const ImageFormat kPngFormat;

struct PngHeader;

// What a PNG's header says of the picture, as the load records it.
SourceFacts PngFacts(const PngHeader& header);
