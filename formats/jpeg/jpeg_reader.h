// A JPEG source as decoded pixels, for tiles of another format: the picture as libjpeg decodes
// it with its defaults (ISLOW inverse DCT, fancy upsampling: what djpeg gives), grey for one
// component and RGB for YCbCr and RGB files, turned upright as its EXIF orientation says.
// The reader reads the whole file's coefficients when it opens (formats/jpeg/jpeg_coefficients.h:
// every entropy-coded byte, so that damage is told before any band) and decodes each band from
// them (formats/jpeg/jpeg_region.h), so no band comes from data not yet read. CMYK and YCCK files
// are not served: their inks have no RGB without the profile they were made for, and the first
// band answers kTileSourceFailed.
// Memory: the coefficients, plus a band and the copy its decode is made from, within the budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_format.h"

// The row's reader functions (formats/image_format.h, through formats/row_adapters.h), on the
// reader's record of its own.
struct JpegReader;
JpegReader* OpenJpegReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes);
int ReadJpegBand(JpegReader* reader, int32_t row, int32_t firstColumn, PixelBand* band);
void CloseJpegReader(JpegReader* reader);
