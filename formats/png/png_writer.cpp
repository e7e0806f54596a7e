/*
 * Turns a band of decoded pixels into one complete PNG in memory. The band's layout decides the
 * bit depth and colour type, the profile is set before the rows begin, and the rows follow from
 * the top. The first error skips every later step and becomes the tile's result at the end.
 */
#include "formats/png/png_writer.h"

#include <cstring>

#include <spng.h>

#include "formats/image_format.h"
#include "formats/png/png_tile_encoder.h"

const char kPngTileProfileName[] = "ICC Profile";

namespace {

uint8_t ColorTypeOf(PixelLayout layout) {
    if (IsGrey(layout)) return SPNG_COLOR_TYPE_GRAYSCALE;
    return HasAlpha(layout) ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
}

// Only a lack of memory is told apart; any other failure just leaves this tile unwritten.
int TileResultOf(int encoded) {
    switch (encoded) {
        case kPngTileEncoded: return kTileWritten;
        case kPngTileOutOfMemory: return kTileMemoryFailed;
        default: return kTileNotWritten;
    }
}

}  // namespace

int EncodePngTileFromPixels(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out) {
    *out = EncodedTile();
    if (pixels.width <= 0 || pixels.height <= 0) return kTileNotWritten;
    PngTileWriter encoder;
    if (encoder.ctx == nullptr) return kTileMemoryFailed;
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(pixels.width);
    ihdr.height = uint32_t(pixels.height);
    ihdr.bit_depth = uint8_t(8 * BytesPerSample(pixels.layout));
    ihdr.color_type = ColorTypeOf(pixels.layout);
    int error = encoder.Start(ihdr);
    if (error == 0 && encoding.profile != nullptr && encoding.profileBytes > 0) {
        spng_iccp iccp{};
        // The size of the array counts the closing null, so 12 bytes are copied for the 11
        // letters.
        std::memcpy(iccp.profile_name, kPngTileProfileName, sizeof kPngTileProfileName);
        iccp.profile_len = encoding.profileBytes;
        // libspng takes no const; it only reads the profile, which outlives the encoder.
        iccp.profile = const_cast<char*>(reinterpret_cast<const char*>(encoding.profile));
        error = spng_set_iccp(encoder.ctx, &iccp);
    }
    // 16-bit samples in the machine's order, as the band holds them: libspng turns them big-endian.
    if (error == 0) error = encoder.BeginRows(SPNG_FMT_PNG);
    // The pixels alone, without the padding that `stride` may add: 100 RGBA pixels at 16 bits give
    // 800 bytes.
    const size_t rowBytes = size_t(pixels.width) * size_t(BytesPerPixel(pixels.layout));
    for (int32_t i = 0; error == 0 && i < pixels.height; ++i) error = encoder.Row(pixels.pixels + i * pixels.stride, rowBytes);
    if (error == 0) error = encoder.Take(out);
    return TileResultOf(error == 0 ? kPngTileEncoded : PngEncodeAnswer(error));
}
