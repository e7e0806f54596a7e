/*
 * Decodes a rectangle of a picture by building a small JPEG from its coefficients and decoding
 * that. Surroundings fixes which stored rectangle to copy; StartRegion writes the copy to memory
 * and opens a decoder on it; DecodeRegionShown discards the margin and places the remaining pixels
 * upright. The steps share one JpegRegion, which ReleaseRegion empties for reuse. Coordinates are
 * of three kinds: stored in the source, relative to `around` in the copy, and shown after the
 * turn.
 */
#include "formats/jpeg/jpeg_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// With 16-pixel iMCUs, a stored span starting at 40 and 30 wide ends at 70. Its left edge rounds
// down to 32 and moves out to 16; its right edge rounds up to 80 and moves out to 96, giving 80
// pixels from 16. Only the picture's right and bottom borders can cut an iMCU short.
PixelRect Surroundings(const JpegCoefficients& source, const PixelRect& stored) {
    const int32_t w = source.blocks.imcuWidth, h = source.blocks.imcuHeight;
    const int32_t right = std::min(source.header.storedWidth, (stored.x + stored.width + w - 1) / w * w + w);
    const int32_t bottom = std::min(source.header.storedHeight, (stored.y + stored.height + h - 1) / h * h + h);
    PixelRect around;
    around.x = std::max(0, stored.x / w * w - w);
    around.y = std::max(0, stored.y / h * h - h);
    around.width = right - around.x;
    around.height = bottom - around.y;
    return around;
}

uint64_t RegionWorkingBytes(const JpegCoefficients& source, const PixelRect& around) {
    return TileCoefficientBytes(source.blocks, JpegTurn(), around.width, around.height);
}

void StartRegion(const JpegCoefficients& source, const PixelRect& around, JpegTrap* trap,
                 const std::atomic<int32_t>* stop, JpegRegion* region) {
    jpeg_compress_struct* copier = &region->copier;
    StartJpegEncoder(copier, trap, stop, &region->copy, &region->copyBytes);
    // libjpeg takes the source without const; it only reads it.
    jpeg_copy_critical_parameters(const_cast<jpeg_decompress_struct*>(&source.decoder), copier);
    // Must follow jpeg_copy_critical_parameters, which sets the whole source's size.
    copier->image_width = JDIMENSION(around.width);
    copier->image_height = JDIMENSION(around.height);
    copier->write_JFIF_header = FALSE;
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    FillTileBlocks(source.blocks, JpegTurn(), around.x, around.y, copier, arrays);
    // This only registers the arrays; jpeg_finish_compress does the entropy coding. They live in
    // the copier's memory, so it can be destroyed only after that.
    jpeg_write_coefficients(copier, arrays);
    jpeg_finish_compress(copier);
    jpeg_destroy_compress(copier);

    jpeg_decompress_struct* decoder = &region->decoder;
    jpeg_create_decompress(decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(decoder), trap, stop);
    // The decoder reads straight from this buffer, which must therefore outlive it.
    jpeg_mem_src(decoder, region->copy, region->copyBytes);
    jpeg_read_header(decoder, TRUE);
    // The copy has neither JFIF nor Adobe marker: its colour space is the source's, not a guess.
    decoder->jpeg_color_space = source.decoder.jpeg_color_space;
    decoder->out_color_space = source.decoder.jpeg_color_space;
}

bool DecodeRegionShown(const JpegCoefficients& source, const PixelRect& around, const PixelRect& shown,
                       JpegRegion* region, uint8_t* out, int64_t stride) {
    jpeg_decompress_struct* decoder = &region->decoder;
    jpeg_start_decompress(decoder);
    const int components = decoder->output_components;
    // Kept in the region so that a jump during decoding does not lose it.
    region->line = static_cast<JSAMPLE*>(std::malloc(size_t(around.width) * size_t(components)));
    if (region->line == nullptr) return false;
    const JpegTurn& turn = source.turn;
    const PixelRect stored = StoredRect(turn, shown, source.header.storedWidth, source.header.storedHeight);
    const int32_t shownWidth = source.header.shownWidth, shownHeight = source.header.shownHeight;
    const bool plain = !turn.transpose && !turn.flipX && !turn.flipY;
    // A stored pixel (sx, sy) is shown at (x, y): transposed, then mirrored.
    const int64_t pixelBytes = components;
    // For stored.y 40, height 30 and around.y 16 this reads 54 rows, of which the first 24 are
    // margin.
    while (decoder->output_scanline < JDIMENSION(stored.y + stored.height - around.y)) {
        // Taken before the read, which advances output_scanline.
        const int32_t sy = around.y + int32_t(decoder->output_scanline);
        JSAMPROW row = region->line;
        jpeg_read_scanlines(decoder, &row, 1);
        if (sy < stored.y) continue;
        const JSAMPLE* from = region->line + int64_t(stored.x - around.x) * pixelBytes;
        if (plain) {
            std::memcpy(out + int64_t(sy - stored.y) * stride, from, size_t(stored.width) * size_t(components));
            continue;
        }
        for (int32_t sx = stored.x; sx < stored.x + stored.width; ++sx, from += pixelBytes) {
            // With transpose and flipX, stored row 0 becomes the last shown column: mx is 0, so x
            // is shownWidth - 1 before shown.x is subtracted.
            const int32_t mx = turn.transpose ? sy : sx, my = turn.transpose ? sx : sy;
            const int32_t x = (turn.flipX ? shownWidth - 1 - mx : mx) - shown.x;
            const int32_t y = (turn.flipY ? shownHeight - 1 - my : my) - shown.y;
            std::memcpy(out + int64_t(y) * stride + int64_t(x) * pixelBytes, from, size_t(components));
        }
    }
    // The rows below the rectangle are not needed: the decoder is destroyed unfinished.
    return true;
}

void ReleaseRegion(JpegRegion* region) {
    jpeg_destroy_compress(&region->copier);
    jpeg_destroy_decompress(&region->decoder);
    std::free(region->copy);
    std::free(region->line);
    // Nulling the pointers lets a second release pass without freeing twice.
    region->copy = nullptr;
    region->line = nullptr;
}
