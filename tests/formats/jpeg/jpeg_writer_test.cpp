// The JPEG row's writer: what libjpeg refuses is a tile not written, not a shortage of memory.
// (Its tiles are read back by Pillow in tests/imagemagick/check_jpeg_pixels.py.)
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "formats/jpeg/jpeg_format.h"
#include "tests/support/jpeg_fixture.h"

namespace {

// Encodes uniform bands of differing sizes and layouts through the JPEG row's encodeTile, checks
// each result code, and decodes the written tiles to compare width and component count.
TEST(JpegWriterTest, ATileLibjpegRefusesIsNotWrittenAndOthersAre) {
    // One buffer serves every case: the largest band, 65500 RGBA pixels, spans 262000 of these
    // 280000 bytes, and the 70000 RGB pixels span 210000.
    const std::vector<uint8_t> pixels(70000 * 4, 128);
    const struct {
        const char* name;
        PixelLayout layout;
        int32_t width, height;
        int result;
    } cases[] = {
        {"wider than JPEG holds", kPixelsRgb8, 70000, 1, kTileNotWritten},
        {"empty", kPixelsGrey8, 0, 0, kTileNotWritten},
        {"the widest JPEG holds", kPixelsRgba8, 65500, 1, kTileWritten},
        {"one grey pixel", kPixelsGrey16, 1, 1, kTileWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBand band;
        band.layout = c.layout;
        band.width = c.width;
        band.height = c.height;
        band.stride = int64_t(c.width) * BytesPerPixel(c.layout);
        band.pixels = pixels.data();
        EncodedTile tile;
        EXPECT_EQ(kJpegFormat.encodeTile(band, TileEncoding(), &tile), c.result);
        if (c.result == kTileWritten) {
            DecodedJpeg decoded = DecodeJpeg(std::vector<uint8_t>(static_cast<uint8_t*>(tile.bytes),
                                                                  static_cast<uint8_t*>(tile.bytes) + tile.count),
                                             true);
            EXPECT_EQ(decoded.width, c.width);
            // JPEG carries no alpha here, so the four-sample RGBA band comes back with three
            // components, and the 16-bit grey one with one.
            EXPECT_EQ(decoded.components, IsGrey(c.layout) ? 1 : 3);
        } else {
            EXPECT_EQ(tile.bytes, nullptr);
        }
        // The caller owns the encoded bytes; for a refused tile the pointer is null, which free
        // ignores.
        std::free(tile.bytes);
    }
}

}  // namespace
