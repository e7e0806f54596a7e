// Cutting a PNG source as a run does, from any file.
//
// Each input is written as the source; when the loader accepts it, a block plan of at most
// 4 × 3 tiles is cut through the run's tile path (tiles/tile_run.h), once with whole bands and
// once with bands of a few bytes, so that every tile column is a slice served by a decoder of
// its own. Checked:
// - the loader refuses what a one-shot decode of the whole file cannot read only when the
//   damage lies in the image data (the header and the chunks before it were read);
// - tiles are written row by row from the top, a row whole or not at all, and the run ends at
//   the first band that cannot be decoded; when the whole file decodes, every tile is written;
// - every written tile is a whole PNG of the tile's size in the source's depth and colour type,
//   not interlaced, and its pixels are the source's region as the one-shot decode gives it;
// - no other file is left in the tile folder, no box is shown, every page block is given back.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <spng.h>

#include "formats/png/png_format.h"
#include "formats/png/png_tiles.h"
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

// Cuts every tile; how many tile rows were written whole.
int32_t CutAll(const SourceImage& image, uint64_t budget) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    PngTileRun* run = OpenPngTileRun(start);
    int32_t rowsWritten = 0;
    bool failed = false;
    for (int32_t row = 0; row < image.rows && !failed; ++row) {
        if (PreparePngBand(run, row) != kTileWritten) break;
        for (int32_t column = 0; column < image.columns; ++column) {
            int result = CutPngTile(run, column, row, TilePath(image, column, row).c_str());
            FUZZ_CHECK(result != kTileNotWritten);
            if (result == kTileSourceFailed) {
                FUZZ_CHECK_MSG(column == 0 || image.columns == 1 || budget < kBandBudgetBytes,
                               "a whole band failed after its first tile");
                failed = true;
                break;
            }
        }
        if (!failed) ++rowsWritten;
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
    WriteWholeFile(gSourcePath, data, size);
    const std::vector<uint8_t> file(data, data + size);
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, gSourcePath.c_str(), 0)) {
        FUZZ_CHECK(TakeMessageCount() == 0);
        return 0;
    }
    FUZZ_CHECK(image.format == &kPngFormat);
    PlanByBlocks(&image, std::min(image.width, 4), std::min(image.height, 3));
    if (!image.planValid) return 0;
    const DecodedPng whole = DecodePng(file);
    const bool decodes = !whole.pixels.empty();
    const int bits = image.bitsPerPixel;

    for (uint64_t budget : {uint64_t(kBandBudgetBytes), uint64_t(3)}) {
        std::filesystem::remove_all(gTileFolder);
        MakeFolderAt(gTileFolder);
        int32_t rowsWritten = CutAll(image, budget);
        if (decodes) FUZZ_CHECK_MSG(rowsWritten == image.rows, "a source that decodes whole was not cut whole");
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
                int32_t width = column == image.columns - 1 ? image.lastTileWidth : image.tileWidth;
                int32_t height = row == image.rows - 1 ? image.lastTileHeight : image.tileHeight;
                FUZZ_CHECK_MSG(!tile.pixels.empty(), "a written tile does not decode");
                FUZZ_CHECK(tile.width == width && tile.height == height && tile.interlaced == 0);
                FUZZ_CHECK(Samples(tile.colorType) * tile.bitDepth == bits);
                if (decodes) {
                    FUZZ_CHECK(tile.bitDepth == whole.bitDepth && tile.colorType == whole.colorType);
                    FUZZ_CHECK_MSG(tile.pixels == PackedRegion(whole.pixels, image.width, bits, column * image.tileWidth,
                                                               row * image.tileHeight, width, height),
                                   "a tile's pixels differ from the source's region");
                }
            }
    }
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
