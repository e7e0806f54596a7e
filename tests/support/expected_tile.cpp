/*
 * Builds the bytes that a cut tile must have: the header is copied from the source file, and the
 * pixels come from PixelByte rather than from the source's rows.
 */
#include "tests/support/expected_tile.h"

#include "formats/bmp/bmp_tiles.h"
#include "image/split_plan.h"

std::vector<uint8_t> ExpectedTile(const BitmapShape& shape, const std::vector<uint8_t>& source, const SourceImage& image,
                                  int32_t column, int32_t row) {
    TileGeometry tile = ComputeTileGeometry(&image, column, row);
    uint32_t offset = PixelOffsetOf(shape);
    std::vector<uint8_t> file(source.begin(), source.begin() + offset);
    file.resize(size_t(offset + tile.pixelBytes), 0);
    // These are the fields of a 40-byte or longer info header, so a kCore shape, with its 16-bit
    // sizes, does not fit here.
    SetU32(file, 2, uint32_t(file.size()));
    SetU32(file, 6, 0);
    SetU32(file, 18, uint32_t(tile.width));
    SetU32(file, 22, uint32_t(tile.height));
    SetU32(file, 34, uint32_t(tile.pixelBytes));
    int bytesPerPixel = shape.bitsPerPixel / 8;
    for (int32_t y = 0; y < tile.height; ++y)
        for (int32_t x = 0; x < tile.width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                file[size_t(offset + y * tile.stride + x * bytesPerPixel + c)] =
                    PixelByte(shape, int32_t(TileLeftAt(&image, column)) + x, int32_t(tile.firstRow) + y, c);
    return file;
}
