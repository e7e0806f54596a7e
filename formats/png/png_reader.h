// A PNG source read as bands of decoded pixels (formats/pixel_band.h), for tiles of another
// format: grey stays grey (1, 2 and 4 bits a sample widened to 8 by repeating their bits),
// palettes become RGB, 16-bit samples stay 16-bit, and a source with transparency (an alpha
// channel, or a tRNS chunk of any colour type) is served with an alpha channel. Its colour
// profile (iCCP) is told as decompressed ICC bytes; gamma, chromaticities and sRGB are not
// applied to the pixels.
//
// A PNG can only be read from the top: each slice of tile columns whose band fits the budget
// walks down the file with a decoder of its own (formats/png/png_source.h), and an interlaced
// image is decoded whole at the first band. The whole source is verified as the source's own
// tiles are (formats/png/png_verify.h): a small or interlaced one before its first band; a large
// one on a thread of its own beside its bands, whose tiles take their own names only once
// PngReaderVerdict has said that it passed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_format.h"
#include "formats/png/png_source.h"

// The layout a PNG of `header` is served in.
PixelLayout PngLayoutOf(const PngHeader& header);

struct PngReader;

// Opens the run's source (never null): a source that cannot be opened, or that is no longer the
// one the record holds (its stamp, its header, its layout), makes the first band fail with
// kTileSourceFailed. `profile` and `profileBytes` tell its colour profile, valid until
// ClosePngReader (null and 0 without one).
PngReader* OpenPngReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes);

// Serves tile row `row`'s band from tile column `firstColumn` on, as the format's readBand
// (formats/image_format.h): `firstColumn` is 0 or where the band before in the same row ended.
int ReadPngBand(PngReader* reader, int32_t row, int32_t firstColumn, PixelBand* band);

// The verification's verdict, as the format's `verdict` (formats/image_format.h).
int PngReaderVerdict(PngReader* reader, bool wait);

void ClosePngReader(PngReader* reader);
