// Reading a PNG source as decoded pixel bands (formats/png/png_reader.h), as a conversion does,
// from any file, and writing PNG tiles from those bands (formats/png/png_writer.h).
//
// The input's last byte chooses what is written as the source, as for fuzz_png_run: a quarter
// as it is, the rest with every chunk's CRC mended and a third of those with the image data's
// Adler-32 too. When the loader accepts it, a block plan of at most 4 × 3 tiles is read band by
// band in the walk's order, once with the whole budget and once with a budget of a few bytes (a
// slice, and so a decoder, for every tile column), and once more with the whole budget verified
// beside the bands, as a large source is. Checked:
// - the layout the load gives is the one the header says: grey, RGB or RGBA (alpha channel or
//   tRNS), 16-bit kept;
// - the reading serves every band or fails at the first one with kTileSourceDamaged (the
//   source does not change meanwhile); a source that a one-shot decode up to its end chunk
//   reads, checksums mended here and its end chunk whole and last, is served whole;
// - verified beside the bands, the reading ends with kTileWritten or kTileSourceDamaged, and
//   the verdict passes exactly where the reading verified first served bands;
// - converted into BMP tiles so verified (formats/converted_tiles.h), the tiles kept meanwhile
//   in memory or in temporary files, the run writes every tile of a source that passes and
//   leaves no file at all of one that does not;
// - each band is whole tile columns of the asked row, starting at the asked column, its pixels
//   those of a one-shot libspng decode of the file in the layout;
// - the profile is the iCCP chunk's, decompressed;
// - every tile of a band, written by the PNG writer, is a PNG of its size in the layout (with
//   the profile where there is one) whose pixels decode back to the band's;
// - no box is shown, every page block is given back.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spng.h>

#include "formats/bmp/bmp_format.h"
#include "formats/converted_tiles.h"
#include "formats/image_format.h"
#include "formats/png/png_format.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/png_fixture.h"

namespace {

std::string gSourcePath;
std::string gTileFolder;

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The layout the header and a valid tRNS chunk call for. A tRNS chunk that PNG's rules do not
// allow is dropped as libspng drops it (and the verification refuses only one whose CRC is
// wrong): a wrong CRC, one after the image data or for a colour type with alpha, one of the wrong
// length for grey (2 bytes) or RGB (6), for a palette one before PLTE or with more entries than
// it, and a second one.
PixelLayout LayoutOfFile(const std::vector<uint8_t>& file) {
    const uint8_t depth = file[24], colorType = file[25];
    bool trns = false, plteSeen = false;
    uint32_t paletteEntries = 0;
    for (const PngChunkAt& chunk : ListPngChunks(file)) {
        if (chunk.type == "IDAT" || trns) break;
        if (chunk.type == "PLTE") {
            plteSeen = true;
            paletteEntries = chunk.length / 3;
        }
        if (chunk.type != "tRNS") continue;
        std::vector<uint8_t> mended = file;
        MendPngCrc(&mended, chunk);
        const bool crcRight = std::equal(file.begin() + chunk.offset, file.begin() + chunk.offset + 12 + chunk.length,
                                         mended.begin() + chunk.offset);
        const bool allowed = colorType == 0   ? chunk.length == 2
                             : colorType == 2 ? chunk.length == 6
                             : colorType == 3 ? plteSeen && chunk.length <= paletteEntries
                                              : false;
        if (!crcRight || !allowed) break;  // the first tRNS decides: a second one is dropped
        trns = true;
    }
    const bool wide = depth == 16;
    if (trns || colorType == 4 || colorType == 6) return wide ? kPixelsRgba16 : kPixelsRgba8;
    if (colorType == 0) return wide ? kPixelsGrey16 : kPixelsGrey8;
    return wide ? kPixelsRgb16 : kPixelsRgb8;
}

struct Reference {
    std::vector<uint8_t> pixels;  // empty when the file does not decode whole
    std::vector<uint8_t> profile;
    bool hasProfile = false;
};

// The image as libspng decodes it in one go into `layout`, every chunk to the end chunk.
Reference DecodeAs(const std::vector<uint8_t>& file, PixelLayout layout) {
    Reference reference;
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return reference;
    spng_set_png_buffer(ctx, file.data(), file.size());
    int format = SPNG_FMT_PNG, flags = 0;
    switch (layout) {
        case kPixelsGrey8: format = SPNG_FMT_G8; break;
        case kPixelsRgb8: format = SPNG_FMT_RGB8; break;
        case kPixelsRgba8: format = SPNG_FMT_RGBA8, flags = SPNG_DECODE_TRNS; break;
        case kPixelsRgba16: format = SPNG_FMT_RGBA16, flags = SPNG_DECODE_TRNS; break;
        default: break;
    }
    size_t bytes = 0;
    if (spng_decoded_image_size(ctx, format, &bytes) == 0 && bytes <= uint64_t(1032) * 32 * file.size() &&
        bytes <= (256u << 20)) {
        std::vector<uint8_t> pixels(bytes);
        if (spng_decode_image(ctx, pixels.data(), bytes, format, flags) == 0 && spng_decode_chunks(ctx) == 0) {
            reference.pixels.swap(pixels);
            spng_iccp iccp;
            if (spng_get_iccp(ctx, &iccp) == 0) {
                reference.hasProfile = true;
                reference.profile.assign(iccp.profile, iccp.profile + iccp.profile_len);
            }
        }
    }
    spng_ctx_free(ctx);
    return reference;
}

// A tile written from `part`, decoded back: its header, profile and rows checked.
void CheckWrittenTile(const PixelBand& part, const uint8_t* profile, size_t profileBytes) {
    TileEncoding encoding;
    encoding.profile = profile;
    encoding.profileBytes = profileBytes;
    EncodedTile tile;
    int written = kPngFormat.encodeTile(part, encoding, &tile);
    FUZZ_CHECK_MSG(written == kTileWritten, "a tile could not be written: " + std::to_string(written));
    spng_ctx* ctx = spng_ctx_new(0);
    FUZZ_CHECK(ctx != nullptr);
    spng_set_png_buffer(ctx, tile.bytes, tile.count);
    spng_ihdr ihdr;
    FUZZ_CHECK(spng_get_ihdr(ctx, &ihdr) == 0);
    FUZZ_CHECK(ihdr.width == uint32_t(part.width) && ihdr.height == uint32_t(part.height) && ihdr.interlace_method == 0);
    FUZZ_CHECK(ihdr.bit_depth == 8 * BytesPerSample(part.layout));
    const uint8_t colorType = IsGrey(part.layout) ? 0 : HasAlpha(part.layout) ? 6 : 2;
    FUZZ_CHECK(ihdr.color_type == colorType);
    const size_t rowBytes = size_t(part.width) * BytesPerPixel(part.layout);
    std::vector<uint8_t> decoded(rowBytes * size_t(part.height));
    FUZZ_CHECK(spng_decode_image(ctx, decoded.data(), decoded.size(), SPNG_FMT_PNG, 0) == 0);
    FUZZ_CHECK(spng_decode_chunks(ctx) == 0);
    for (int32_t y = 0; y < part.height; ++y)
        FUZZ_CHECK_MSG(std::memcmp(decoded.data() + size_t(y) * rowBytes, part.pixels + y * part.stride, rowBytes) == 0,
                       "a written tile's row " + std::to_string(y) + " differs from its band");
    spng_iccp iccp;
    const bool hasIccp = spng_get_iccp(ctx, &iccp) == 0;
    FUZZ_CHECK(hasIccp == (profileBytes > 0));
    if (hasIccp) FUZZ_CHECK(iccp.profile_len == profileBytes && std::memcmp(iccp.profile, profile, profileBytes) == 0);
    spng_ctx_free(ctx);
    std::free(tile.bytes);
}

// Reads every band of the plan: how many were served, and the answer that ended the reading.
// Verified beside the bands, `*verdict` is the reader's verdict once the reading has ended.
int32_t ReadAll(const SourceImage& image, uint64_t budget, const Reference& reference, bool writeTiles, int* ended,
                int* verdict = nullptr) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    if (verdict != nullptr) start.earlyTilesFromBytes = 0;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kPngFormat.openReader(start, &profile, &profileBytes);
    FUZZ_CHECK(reader != nullptr);
    const int64_t pixelBytes = BytesPerPixel(image.layout);
    const int64_t rowBytes = int64_t(image.width) * pixelBytes;
    int32_t served = 0;
    *ended = kTileWritten;
    for (int32_t row = 0; row < image.rows && *ended == kTileWritten; ++row) {
        for (int32_t column = 0; column < image.columns;) {
            PixelBand band;
            int result = kPngFormat.readBand(reader, row, column, &band);
            if (result != kTileWritten) {
                *ended = result;
                break;
            }
            if (served == 0 && !reference.pixels.empty()) {
                FUZZ_CHECK(profileBytes == reference.profile.size());
                FUZZ_CHECK(profileBytes == 0 || std::memcmp(profile, reference.profile.data(), profileBytes) == 0);
            }
            ++served;
            FUZZ_CHECK(band.layout == image.layout);
            FUZZ_CHECK(band.left == TileLeftAt(&image, column) && band.top == TileTopAt(&image, row));
            FUZZ_CHECK(band.height == TileHeightAt(&image, row));
            int32_t end = column;
            while (end < image.columns && TileLeftAt(&image, end) < band.left + int64_t(band.width)) ++end;
            FUZZ_CHECK_MSG(end > column && TileLeftAt(&image, end - 1) + TileWidthAt(&image, end - 1) ==
                                               band.left + int64_t(band.width),
                           "a band of no whole tile columns");
            FUZZ_CHECK(band.stride >= int64_t(band.width) * pixelBytes);
            if (budget >= kBandBudgetBytes) FUZZ_CHECK(end == image.columns);
            // Verified beside, a band may come from a source that turns out damaged further on.
            FUZZ_CHECK_MSG(!reference.pixels.empty() || verdict != nullptr, "a band from a source that does not decode");
            for (int32_t y = 0; y < band.height && !reference.pixels.empty(); ++y)
                FUZZ_CHECK_MSG(std::memcmp(band.pixels + y * band.stride,
                                           reference.pixels.data() + (band.top + y) * rowBytes + band.left * pixelBytes,
                                           size_t(band.width * pixelBytes)) == 0,
                               "band row " + std::to_string(band.top + y) + " differs from the decoded source");
            if (writeTiles)
                for (int32_t c = column; c < end; ++c)
                    CheckWrittenTile(PartOfBand(band, int32_t(TileLeftAt(&image, c)), band.top, TileWidthAt(&image, c),
                                                band.height),
                                     profile, profileBytes);
            column = end;
        }
    }
    if (verdict != nullptr) *verdict = *ended == kTileWritten ? kPngFormat.verdict(reader, true) : *ended;
    kPngFormat.closeReader(reader);
    return served;
}

// Converts every tile into a BMP in the tile folder, the source verified beside its bands and its
// tiles kept up to `heldBytes` in memory meanwhile: the tiles written, and the answer that ended
// the run (kTileWritten when every tile was written).
int32_t ConvertAll(const SourceImage& image, uint64_t heldBytes, int* ended) {
    std::filesystem::remove_all(gTileFolder);
    MakeFolderAt(gTileFolder);
    RunStart start;
    start.image = &image;
    start.tileFormat = &kBitmapFormat;
    start.earlyTilesFromBytes = 0;
    start.earlyTilesHeldBytes = heldBytes;
    ConvertedRun* run = OpenConvertedRun(start);
    int32_t written = 0;
    *ended = kTileWritten;
    for (int32_t row = 0; row < image.rows && *ended == kTileWritten; ++row) {
        int result = PrepareConvertedRow(run, row);
        for (int32_t column = 0; column < image.columns && result == kTileWritten; ++column) {
            const std::string path = gTileFolder + "/" + std::to_string(row * image.columns + column) + ".bmp";
            result = CutConvertedTile(run, column, row, path.c_str());
            written += result == kTileWritten;
        }
        if (result != kTileWritten) *ended = result;
    }
    CloseConvertedRun(run);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gSourcePath = FuzzPath("source.png");
    gTileFolder = FuzzPath("tiles");
    MakeFolderAt(gTileFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    const bool mendedWhole = MendPngAsItsLastByteSays(&file);
    WriteWholeFile(gSourcePath, file.data(), file.size());
    SourceImage image;
    InitSourceImage(&image);
    LoadRefusal why = kLoadAccepted;
    if (!LoadSourceImage(&image, nullptr, gSourcePath.c_str(), 0, &why) || image.format != &kPngFormat) {
        FUZZ_CHECK(TakeMessageCount() == 0);
        return 0;
    }
    FUZZ_CHECK(file.size() >= 33 && BigEndian32(&file[16]) == uint32_t(image.width));
    PlanByBlocks(&image, std::min(image.width, 4), std::min(image.height, 3));
    if (!image.planValid) return 0;
    const Reference reference = DecodeAs(file, image.layout);
    if (!reference.pixels.empty())
        FUZZ_CHECK_MSG(image.layout == LayoutOfFile(file), "layout " + std::to_string(image.layout));
    const bool endsWhole = EndsWithWholeEndChunk(file);
    const int32_t bands = image.rows;  // with the whole budget, a band a tile row

    bool verifiedFirst = false;  // the reading verified before its first band served every band
    for (uint64_t budget : {uint64_t(kBandBudgetBytes), uint64_t(3)}) {
        int ended = 0;
        int32_t served = ReadAll(image, budget, reference, budget == 3, &ended);
        if (served == 0) FUZZ_CHECK_MSG(ended == kTileSourceDamaged, "no band served, answered " + std::to_string(ended));
        FUZZ_CHECK_MSG(served == 0 || ended == kTileWritten, "bands served, then " + std::to_string(ended));
        if (!reference.pixels.empty() && mendedWhole && endsWhole)
            FUZZ_CHECK_MSG(served > 0, "a source that decodes whole, checksums mended, was not read");
        if (budget >= kBandBudgetBytes && served > 0) FUZZ_CHECK(served == bands);
        if (budget >= kBandBudgetBytes) verifiedFirst = served > 0;
    }
    {
        int ended = 0, verdict = 0;
        ReadAll(image, kBandBudgetBytes, reference, false, &ended, &verdict);
        FUZZ_CHECK_MSG(ended == kTileWritten || ended == kTileSourceDamaged,
                       "verified beside, the reading ended with " + std::to_string(ended));
        FUZZ_CHECK_MSG((verdict == kTileWritten) == verifiedFirst,
                       "verified beside, the verdict " + std::to_string(verdict) + " for a source " +
                           (verifiedFirst ? "verified" : "refused") + " when verified first");
        FUZZ_CHECK(verdict == kTileWritten || verdict == kTileSourceDamaged);
    }
    for (uint64_t heldBytes : {kUnverifiedTilesHeldBytes, uint64_t(0)}) {
        int ended = 0;
        const int32_t written = ConvertAll(image, heldBytes, &ended);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(gTileFolder)) (void)entry, ++files;
        FUZZ_CHECK_MSG(files == size_t(written), "files left beside the tiles written: " + std::to_string(files));
        const int32_t tiles = image.columns * image.rows;
        FUZZ_CHECK_MSG(written == 0 || written == tiles, "a conversion wrote some of its tiles");
        FUZZ_CHECK_MSG((written == tiles) == verifiedFirst, "converted, " + std::to_string(written) + " tiles of a source " +
                                                                (verifiedFirst ? "verified" : "refused") + " when verified first");
        if (written == 0) FUZZ_CHECK_MSG(ended == kTileSourceDamaged, "converted, refused with " + std::to_string(ended));
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
