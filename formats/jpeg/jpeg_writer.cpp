/*
 * Compresses one tile of decoded pixels into a JPEG in memory with libjpeg. EncodeJpegTile owns
 * the working state, Encode drives libjpeg through its steps, and EncoderRow prepares one row at a
 * time as 8-bit opaque samples. A libjpeg error jumps back into Encode, so whatever must be
 * released is kept in WriterWork rather than in Encode's own variables, and EncodeJpegTile
 * releases it after success and failure alike.
 */
#include "formats/jpeg/jpeg_writer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/image_format.h"
#include "formats/jpeg/jpeg_codec.h"

namespace {

// A sample as 8 bits: a 16-bit one (in the machine's order) rounded.
inline uint32_t Sample8(const uint8_t* at, bool wide) {
    if (!wide) return *at;
    uint16_t value;
    // Copied bytewise, so `at` need not be aligned for a 16-bit read.
    std::memcpy(&value, at, sizeof value);
    // 65535 becomes 255 and 32768 becomes 128 (8388607 / 65535); the largest sum stays well within
    // 32 bits.
    return (uint32_t(value) * 255 + 32767) / 65535;
}

// A colour over white by its alpha, rounded.
inline JSAMPLE OverWhite(uint32_t colour, uint32_t alpha) {
    // Colour 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255, plain
    // white.
    return JSAMPLE((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Row `y` of `pixels` as the encoder takes it: grey or RGB, 8 bits, opaque.
void EncoderRow(const PixelBand& pixels, int32_t y, JSAMPLE* line) {
    const PixelLayout layout = pixels.layout;
    const bool wide = BytesPerSample(layout) == 2;
    const int32_t samples = SamplesPerPixel(layout), sampleBytes = BytesPerSample(layout);
    const int32_t colours = HasAlpha(layout) ? samples - 1 : samples;
    const uint8_t* from = pixels.pixels + int64_t(y) * pixels.stride;
    if (!wide && !HasAlpha(layout)) {
        std::memcpy(line, from, size_t(pixels.width) * size_t(samples));
        return;
    }
    for (int32_t x = 0; x < pixels.width; ++x, from += samples * sampleBytes) {
        // Alpha is the pixel's last sample, so the colour count is also its index.
        const uint32_t alpha = HasAlpha(layout) ? Sample8(from + colours * sampleBytes, wide) : 255;
        for (int32_t c = 0; c < colours; ++c) {
            const uint32_t value = Sample8(from + c * sampleBytes, wide);
            *line++ = alpha == 255 ? JSAMPLE(value) : OverWhite(value, alpha);
        }
    }
}

// A tile's libjpeg object and buffers, freed by the caller after a jump back too.
struct WriterWork {
    jpeg_compress_struct encoder{};
    JpegTrap trap;
    unsigned char* bytes = nullptr;
    unsigned long count = 0;
    JSAMPLE* line = nullptr;
};

int Encode(const PixelBand& pixels, const TileEncoding& encoding, WriterWork* work) {
    // A jump lands here with a nonzero value; `work` is not changed after this call, so it is
    // still valid then.
    if (setjmp(work->trap.jump)) return work->trap.outOfMemory ? kTileMemoryFailed : kTileNotWritten;
    jpeg_compress_struct* encoder = &work->encoder;
    StartJpegEncoder(encoder, &work->trap, nullptr, &work->bytes, &work->count);
    const bool grey = IsGrey(pixels.layout);
    encoder->image_width = JDIMENSION(pixels.width);
    encoder->image_height = JDIMENSION(pixels.height);
    encoder->input_components = grey ? 1 : 3;
    encoder->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(encoder);  // YCbCr 4:2:0 for RGB, one component for grey
    jpeg_set_quality(encoder, encoding.quality, TRUE);
    encoder->optimize_coding = TRUE;
    jpeg_start_compress(encoder, TRUE);  // refuses a size that JPEG cannot hold
    // Kept in `work` before libjpeg is called again, so a later jump cannot lose it.
    work->line = static_cast<JSAMPLE*>(std::malloc(size_t(pixels.width) * size_t(encoder->input_components)));
    if (work->line == nullptr) return kTileMemoryFailed;
    // libjpeg takes the profile's markers only between jpeg_start_compress and the first scanline.
    if (encoding.profile != nullptr && encoding.profileBytes > 0)
        jpeg_write_icc_profile(encoder, encoding.profile, unsigned(encoding.profileBytes));
    for (int32_t y = 0; y < pixels.height; ++y) {
        EncoderRow(pixels, y, work->line);
        JSAMPROW row = work->line;
        jpeg_write_scanlines(encoder, &row, 1);
    }
    jpeg_finish_compress(encoder);
    return kTileWritten;
}

}  // namespace

int EncodeJpegTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out) {
    *out = EncodedTile();
    WriterWork* work = new (std::nothrow) WriterWork();
    if (work == nullptr) return kTileMemoryFailed;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->encoder), &work->trap);
    const int result = Encode(pixels, encoding, work);
    // Also reached when Encode stopped early: the object started zeroed, and libjpeg's destroy
    // releases only what was set up.
    jpeg_destroy_compress(&work->encoder);
    std::free(work->line);
    // Only a finished tile passes its buffer to `out`, whose owner must then free it; otherwise
    // `out` stays empty.
    if (result == kTileWritten) {
        out->bytes = work->bytes;
        out->count = work->count;
    } else {
        std::free(work->bytes);
    }
    delete work;
    return result;
}
