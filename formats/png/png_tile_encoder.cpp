#include "formats/png/png_tile_encoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Copies the tile's part of a decoded row whose first byte is byte `firstByte` of the source row,
// shifted to start at the tile's first pixel: rows below 8 bits a pixel are repacked at the
// tile's own column, their unused last bits zero.
void RepackRow(uint8_t* to, const uint8_t* bandRow, int64_t bandRowBytes, int64_t firstByte, int64_t left,
               int32_t width, int32_t bitsPerPixel) {
    // With 1 bit a pixel, left 10, width 5 and firstByte 0: bit is 10, so start is 1, shift 2 and
    // count 1. The output byte is the low six bits of byte 1 followed by the top two of byte 2.
    int64_t bit = left * bitsPerPixel;
    int64_t start = bit / 8 - firstByte;
    int shift = int(bit % 8);
    int64_t count = TileRowBytes(width, bitsPerPixel);
    for (int64_t i = 0; i < count; ++i) {
        unsigned high = unsigned(bandRow[start + i]) << shift;
        // The last byte of a band row has no successor, so zeros are shifted in rather than
        // reading past the row.
        unsigned low = shift != 0 && start + i + 1 < bandRowBytes ? bandRow[start + i + 1] >> (8 - shift) : 0;
        to[i] = uint8_t(high | low);
    }
    int tail = int((int64_t(width) * bitsPerPixel) % 8);
    // For width 5 at 1 bit, tail is 5 and the mask 0xF8 clears the three bits that belong to the
    // neighbouring tile.
    if (tail != 0) to[count - 1] &= uint8_t(0xFF << (8 - tail));
}

// Sets every chunk the source carries; the first setter's error, or 0.
int CarryChunks(spng_ctx* encoder, const PngChunks& carried) {
    PngChunks& chunks = const_cast<PngChunks&>(carried);  // libspng's setters take no const
    // libspng copies the structures; it keeps a profile's bytes by reference, and the run's
    // chunks outlive every encoder.
    int error = 0;
    // Later setters still run after a failure, but cannot replace the first error.
    auto set = [&error](int result) {
        if (error == 0) error = result;
    };
    // The palette goes in first, because libspng needs it to accept an indexed image's
    // transparency and background.
    if (chunks.hasPlte) set(spng_set_plte(encoder, &chunks.plte));
    if (chunks.hasTrns) set(spng_set_trns(encoder, &chunks.trns));
    if (chunks.hasGama) set(spng_set_gama_int(encoder, chunks.gama));
    if (chunks.hasChrm) set(spng_set_chrm_int(encoder, &chunks.chrm));
    if (chunks.hasSrgb) set(spng_set_srgb(encoder, chunks.srgb));
    if (chunks.hasSbit) set(spng_set_sbit(encoder, &chunks.sbit));
    if (chunks.hasPhys) set(spng_set_phys(encoder, &chunks.phys));
    if (chunks.hasBkgd) set(spng_set_bkgd(encoder, &chunks.bkgd));
    if (chunks.hasIccp) {
        spng_iccp iccp{};
        std::memcpy(iccp.profile_name, chunks.iccpName, sizeof iccp.profile_name);
        iccp.profile_len = chunks.iccpProfile.size();
        iccp.profile = chunks.iccpProfile.data();
        set(spng_set_iccp(encoder, &iccp));
    }
    return error;
}

// The repacked row of a tile below 8 bits a pixel.
struct RepackedRow {
    uint8_t* bytes = nullptr;
    ~RepackedRow() { std::free(bytes); }
};

}  // namespace

PngTileWriter::PngTileWriter() : ctx(spng_ctx_new(SPNG_CTX_ENCODER)) {}

PngTileWriter::~PngTileWriter() {
    if (ctx != nullptr) spng_ctx_free(ctx);
}

int PngTileWriter::Start(const spng_ihdr& ihdr) {
    if (ctx == nullptr) return SPNG_EMEM;
    rowsLeft_ = ihdr.height;
    spng_ihdr header = ihdr;
    int error = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (error == 0) error = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, kPngTileCompressionLevel);
    if (error == 0) error = spng_set_ihdr(ctx, &header);
    return error;
}

int PngTileWriter::BeginRows(int format) {
    return spng_encode_image(ctx, nullptr, 0, format, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
}

int PngTileWriter::Row(const void* row, size_t bytes) {
    // The last row answers "end of image"; any row before it must answer 0.
    int result = spng_encode_row(ctx, row, bytes);
    --rowsLeft_;
    if (result == (rowsLeft_ == 0 ? SPNG_EOI : 0)) return 0;
    return result != 0 ? result : SPNG_EINTERNAL;
}

int PngTileWriter::Take(EncodedTile* out) {
    int error = 0;
    *out = EncodedTile();
    void* bytes = spng_get_png_buffer(ctx, &out->count, &error);
    if (bytes == nullptr || error != 0) {
        std::free(bytes);
        out->count = 0;
        return error != 0 ? error : SPNG_EMEM;
    }
    out->bytes = bytes;
    return 0;
}

int PngEncodeAnswer(int error) { return error == SPNG_EMEM ? kPngTileOutOfMemory : kPngTileRefused; }

int EncodePngTile(const PngHeader& header, const PngChunks& chunks, const PngTilePixels& pixels, EncodedTile* out) {
    *out = EncodedTile();
    const int32_t bits = header.bitsPerPixel;
    const int64_t rowBytes = TileRowBytes(pixels.width, bits);
    PngTileWriter encoder;
    if (encoder.ctx == nullptr) return kPngTileOutOfMemory;
    RepackedRow repacked;
    if (bits < 8) {
        repacked.bytes = static_cast<uint8_t*>(std::malloc(size_t(rowBytes)));
        if (repacked.bytes == nullptr) return kPngTileOutOfMemory;
    }
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(pixels.width);
    ihdr.height = uint32_t(pixels.height);
    ihdr.bit_depth = header.bitDepth;
    ihdr.color_type = header.colorType;
    int error = encoder.Start(ihdr);
    if (error == 0) error = CarryChunks(encoder.ctx, chunks);
    if (error == 0) error = encoder.BeginRows(SPNG_FMT_RAW);
    for (int32_t i = 0; error == 0 && i < pixels.height; ++i) {
        const uint8_t* from = pixels.rows + i * pixels.stride;
        if (bits < 8) {
            RepackRow(repacked.bytes, from, pixels.stride, pixels.firstByte, pixels.left, pixels.width, bits);
            from = repacked.bytes;
        } else {
            from += pixels.left * (bits / 8) - pixels.firstByte;
        }
        error = encoder.Row(from, size_t(rowBytes));
    }
    if (error == 0) error = encoder.Take(out);
    return error == 0 ? kPngTileEncoded : PngEncodeAnswer(error);
}
