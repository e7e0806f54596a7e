// The tile file that a correct cut must write, built from the fixture's own pixel pattern.
#pragma once

#include <cstdint>
#include <vector>

#include "image/source_image.h"
#include "tests/support/bitmap_fixture.h"

// Tile (column, row) of `image` (loaded from a file made of `source` = MakeBitmap(shape), and
// planned): the source's header bytes copied with the tile's sizes fitted, then the tile's rows,
// bottom first, each padded with zeros.
std::vector<uint8_t> ExpectedTile(const BitmapShape& shape, const std::vector<uint8_t>& source, const SourceImage& image,
                                  int32_t column, int32_t row);
