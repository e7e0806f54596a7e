// Cutting a PNG source as a run does, from any file.
//
// Random mutations mostly break a chunk's CRC, which the first check refuses. So the input's last
// byte chooses what is written as the source: a quarter of the inputs as they are (for the
// verification itself), the rest with every chunk's CRC mended, and a third of those with the
// image data's Adler-32 mended as well, so that mutations reach the decoder and the tile path.
// When the loader accepts the source, a block plan of at most 4 × 3 tiles is cut through the
// PNG tile path (formats/png/png_tiles.h), once with whole bands and once with bands of a few
// bytes, so that every tile column is a slice served by a decoder of its own, and both once more
// with the tiles kept early while the source is verified, as a large source's are (in memory,
// and in temporary files). Checked:
// - the load judges the file by its first bytes: a PNG is refused as damaged or as a kind not
//   cut, and one that libspng decodes whole is never called damaged; a file of another format
//   is loaded as that format;
// - the run writes every tile or none: a source that fails its verification answers
//   kTileSourceDamaged at the first tile (the source does not change during the run);
// - a source that a one-shot decode up to its end chunk reads, with its CRCs and Adler-32
//   mended here and its end chunk whole and last, is cut whole;
// - a source cut whole decodes in one shot, and every tile is a whole PNG of the tile's size in
//   the source's depth and colour type, not interlaced, its pixels the source's region;
// - no other file is left in the tile folder, no box is shown, every page block is given back.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <spng.h>

#include "formats/image_format.h"
#include "formats/png/png_format.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tiles.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/png_fixture.h"
#include "tiles/tile_names.h"

namespace {

std::string gSourcePath;
std::string gTileFolder;

int Samples(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

std::string TilePath(const SourceImage& image, int32_t column, int32_t row) {
    char name[kPathBytes], path[kPathBytes];
    FUZZ_CHECK(MakeTilePath(&image, column, row, gTileFolder.c_str(), name, path) == 1);
    return path;
}

// Whether libspng decodes `file` whole, up to its end chunk. A header that promises more pixel
// bytes than deflate can pack into the file is not tried: it cannot decode, and would take the
// memory it promises.
bool DecodesWhole(const std::vector<uint8_t>& file) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr;
    size_t bytes = 0;
    const bool possible = spng_get_ihdr(ctx, &ihdr) == 0 &&
                          spng_decoded_image_size(ctx, SPNG_FMT_RAW, &bytes) == 0 &&
                          bytes <= uint64_t(kDeflateMostRatio) * file.size();
    spng_ctx_free(ctx);
    return possible && !DecodePng(file).pixels.empty();
}

// How a run is cut: its band budget, and whether its tiles are kept early while it is verified
// (as those of a large source are), in memory or in files.
struct RunShape {
    uint64_t budget;
    bool early;
    uint64_t heldBytes;
};

// Cuts every tile: how many tile rows were written whole, and the answer that ended the run.
int32_t CutAll(const SourceImage& image, const RunShape& shape, int* ended) {
    const uint64_t budget = shape.budget;
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    if (shape.early) start.earlyTilesFromBytes = 0;
    start.earlyTilesHeldBytes = shape.heldBytes;
    PngTileRun* run = OpenPngTileRun(start);
    int32_t rowsWritten = 0;
    *ended = kTileWritten;
    for (int32_t row = 0; row < image.rows && *ended == kTileWritten; ++row) {
        int prepared = PreparePngBand(run, row);
        if (prepared != kTileWritten) {
            *ended = prepared;
            break;
        }
        for (int32_t column = 0; column < image.columns; ++column) {
            int result = CutPngTile(run, column, row, TilePath(image, column, row).c_str());
            FUZZ_CHECK(result != kTileNotWritten);
            if (result != kTileWritten) {
                FUZZ_CHECK_MSG(column == 0 || image.columns == 1 || budget < kBandBudgetBytes,
                               "a whole band failed after its first tile");
                *ended = result;
                break;
            }
        }
        if (*ended == kTileWritten) ++rowsWritten;
    }
    ClosePngTileRun(run);
    return rowsWritten;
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
    const int accepted = LoadSourceImage(&image, nullptr, gSourcePath.c_str(), 0, &why);
    FUZZ_CHECK(TakeMessageCount() == 0);
    // Judged by its first bytes: another format's file is that format's, and a PNG is refused
    // as damaged or as a kind not cut, never as no image.
    const ImageFormat* holds = FormatOfSignature(file.data(), uint32_t(std::min<size_t>(file.size(), kSignatureBytes)));
    if (!accepted) {
        if (holds == &kPngFormat) {
            FUZZ_CHECK_MSG(why == kLoadDamaged || why == kLoadKindNotTaken, "refused as " + std::to_string(why));
            // What libspng reads whole, every chunk to the end, is no damaged file.
            if (why == kLoadDamaged) FUZZ_CHECK_MSG(!DecodesWhole(file), "a PNG that decodes refused as damaged");
        } else if (holds == nullptr) {
            FUZZ_CHECK(why == kLoadNotAnImage || why == kLoadKindNotTaken);
        }
        return 0;
    }
    FUZZ_CHECK(image.format == holds);
    if (holds != &kPngFormat) return 0;
    PlanByBlocks(&image, std::min(image.width, 4), std::min(image.height, 3));
    if (!image.planValid) return 0;
    const DecodedPng whole = DecodePng(file);
    const bool decodes = !whole.pixels.empty();
    // The one-shot decode stops at the end chunk's name and reads no CRC after it, nor anything
    // after the end chunk: a file cut within that CRC, or with chunks after its end, decodes, but
    // the verification refuses it. Whole only with the end chunk whole, its CRC too, and last.
    const bool endsWhole = EndsWithWholeEndChunk(file);
    const int bits = image.bitsPerPixel;

    const RunShape shapes[] = {{kBandBudgetBytes, false, kUnverifiedTilesHeldBytes},
                               {3, false, kUnverifiedTilesHeldBytes},
                               {kBandBudgetBytes, true, kUnverifiedTilesHeldBytes},
                               {3, true, 0}};
    for (const RunShape& shape : shapes) {
        std::filesystem::remove_all(gTileFolder);
        MakeFolderAt(gTileFolder);
        int ended = 0;
        int32_t rowsWritten = CutAll(image, shape, &ended);
        FUZZ_CHECK_MSG(rowsWritten == 0 || rowsWritten == image.rows, "a run wrote some of its tiles");
        if (rowsWritten == 0)
            FUZZ_CHECK_MSG(ended == kTileSourceDamaged, "a run wrote no tile but did not refuse: " + std::to_string(ended));
        if (rowsWritten > 0) FUZZ_CHECK_MSG(decodes, "tiles from a source that does not decode");
        if (decodes && mendedWhole && endsWhole)
            FUZZ_CHECK_MSG(rowsWritten == image.rows, "a source that decodes whole, checksums mended, was not cut whole");
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(gTileFolder)) (void)entry, ++files;
        FUZZ_CHECK(files == size_t(rowsWritten) * size_t(image.columns));
        for (int32_t row = 0; row < rowsWritten; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                std::vector<uint8_t> bytes;
                std::string path = TilePath(image, column, row);
                std::replace(path.begin(), path.end(), '\\', '/');  // as the native file layer reads it
                FUZZ_CHECK(ReadWholeFile(path, &bytes));
                DecodedPng tile = DecodePng(bytes);
                int32_t width = TileWidthAt(&image, column);
                int32_t height = TileHeightAt(&image, row);
                FUZZ_CHECK_MSG(!tile.pixels.empty(), "a written tile does not decode");
                FUZZ_CHECK(tile.width == width && tile.height == height && tile.interlaced == 0);
                FUZZ_CHECK(Samples(tile.colorType) * tile.bitDepth == bits);
                if (decodes) {
                    FUZZ_CHECK(tile.bitDepth == whole.bitDepth && tile.colorType == whole.colorType);
                    FUZZ_CHECK_MSG(tile.pixels == PackedRegion(whole.pixels, image.width, bits, TileLeftAt(&image, column),
                                                               TileTopAt(&image, row), width, height),
                                   "a tile's pixels differ from the source's region");
                }
            }
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
