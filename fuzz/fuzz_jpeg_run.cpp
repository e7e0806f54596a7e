// Cutting a JPEG source as a run does, from any file, through the generic API only: the load
// (image/source_image.h), the plans (image/split_plan.h) and the whole run (tiles/tile_run.h).
//
// Each input is written as source.jpg. A refused file raises no box (messages are off) and leaves
// nothing. An accepted one is cut with a few plans (blocks of at most 4 × 3, tiles of 8 × 8 on
// the iMCU grid, 13 × 11 off it), each into an empty folder. Checked for every run:
// - written and unsaved tiles add up to the plan's;
// - a run ended by a source failure (a damaged source is found out before its first tile) wrote
//   nothing, and no file is left in the folder;
// - otherwise the folder holds exactly the written tiles, each named as the plan names it, and
//   each is a JPEG that libjpeg decodes to its end without a warning, at the tile's size;
// - no run ends for memory (the sources cut here need a few megabytes: a tile that cannot be
//   encoded is told as a shortage of memory, so that is a tile that could not be made), no box
//   was shown, and every page block is given back.
// An accepted source that is cut is also one that libjpeg itself starts to decompress as a viewer
// would, with no failure of a kind it does not implement (a damaged file may still fail there).
// Sources larger than 2^20 pixels are loaded but not cut, to stay within the fuzzer's time
// (a 2065 × 1553 picture, its tiles re-encoded under the sanitizers, took 7 s).
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The checker's own reader of the tiles: libjpeg, apart from whatever the code under test uses.
#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_format.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/jpeg_checker.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

namespace {

std::string gSourcePath;
std::string gTileFolder;

bool HearNothing(void*, int32_t, int32_t, int, const char*) { return false; }

// Decodes the whole file; false on an error or any warning. Its size into width and height.
bool DecodesCleanly(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height) {
    jpeg_decompress_struct info;
    JpegChecker error;
    UseJpegChecker(reinterpret_cast<j_common_ptr>(&info), &error);
    std::vector<JSAMPLE> row;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) longjmp(error.back, 1);
    jpeg_start_decompress(&info);
    row.resize(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    *width = info.image_width;
    *height = info.image_height;
    bool clean = error.warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

// True unless libjpeg, starting to decompress the file with its default output, fails for
// something it does not implement (as for "Fractional sampling not implemented yet"). In buffered
// mode the start reads no scan: what fails in the scans (another frame among them, say) is damage,
// which the run finds.
bool StartsToDecompress(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct info;
    JpegChecker error;
    UseJpegChecker(reinterpret_cast<j_common_ptr>(&info), &error);
    if (setjmp(error.back)) {
        const int code = error.manager.msg_code;
        jpeg_destroy_decompress(&info);
        return code != JERR_FRACT_SAMPLE_NOTIMPL && code != JERR_CCIR601_NOTIMPL && code != JERR_CONVERSION_NOTIMPL &&
               code != JERR_NOTIMPL && code != JERR_NOT_COMPILED && code != JERR_ARITH_NOTIMPL &&
               code != JERR_BAD_PRECISION && code != JERR_SOF_UNSUPPORTED && code != JERR_BAD_J_COLORSPACE;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.buffered_image = TRUE;
    jpeg_start_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

size_t FilesIn(const std::string& folder) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) (void)entry, ++files;
    return files;
}

void CutAndCheck(const SourceImage& image) {
    std::filesystem::remove_all(gTileFolder);
    MakeFolderAt(gTileFolder);
    TileNaming naming;
    StartTileNaming(&image, gTileFolder.c_str(), &naming);
    const RunTally tally = CutAllTiles(&image, &naming, nullptr, HearNothing, nullptr);
    const int32_t total = image.columns * image.rows;
    FUZZ_CHECK(tally.written >= 0 && tally.unsaved >= 0 && tally.written + tally.unsaved == total);
    FUZZ_CHECK(!tally.stopped);
    const size_t files = FilesIn(gTileFolder);
    if (tally.failure == kTileSourceFailed || tally.failure == kTileSourceDamaged) {
        FUZZ_CHECK_MSG(tally.written == 0, "a damaged source had tiles written");
        FUZZ_CHECK_MSG(files == 0, "a damaged source left files in the folder");
        FUZZ_CHECK(TakeMessageCount() == 0);
        return;
    }
    FUZZ_CHECK_MSG(tally.failure != kTileMemoryFailed, "a run of a small source ended for memory (a tile failed)");
    FUZZ_CHECK(tally.failure == 0);
    FUZZ_CHECK_MSG(tally.written == total, "a run with no failure left tiles unwritten");
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK_MSG(files == size_t(tally.written), "the folder holds other files than the written tiles");
    int32_t found = 0;
    for (int32_t row = 0; row < image.rows; ++row)
        for (int32_t column = 0; column < image.columns; ++column) {
            char name[kPathBytes], path[kPathBytes];
            FUZZ_CHECK(MakeTilePath(&image, column, row, gTileFolder.c_str(), name, path) == 1);
            std::string unix = path;
            std::replace(unix.begin(), unix.end(), '\\', '/');  // as the native file layer reads it
            std::vector<uint8_t> bytes;
            if (!ReadWholeFile(unix, &bytes)) continue;
            ++found;
            uint32_t width = 0, height = 0;
            FUZZ_CHECK_MSG(DecodesCleanly(bytes, &width, &height), "a written tile does not decode cleanly");
            const int32_t expectedWidth = TileWidthAt(&image, column);
            const int32_t expectedHeight = TileHeightAt(&image, row);
            FUZZ_CHECK_MSG(width == uint32_t(expectedWidth) && height == uint32_t(expectedHeight),
                           "a tile decodes to another size");
        }
    FUZZ_CHECK_MSG(found == tally.written, "the written tiles are not the plan's names");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gSourcePath = FuzzPath("source.jpg");
    gTileFolder = FuzzPath("tiles");
    MakeFolderAt(gTileFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteWholeFile(gSourcePath, data, size);
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, gSourcePath.c_str(), 0)) {
        FUZZ_CHECK(TakeMessageCount() == 0);
        FUZZ_CHECK(OutstandingPageBlocks() == 0);
        return 0;
    }
    // A file of another format under the .jpg name is cut as that format, by its own harness.
    if (image.format != &kJpegFormat) return 0;
    FUZZ_CHECK(image.loaded == 1 && image.width > 0 && image.height > 0);
    if (uint64_t(image.width) * uint64_t(image.height) <= (uint64_t(1) << 20)) {
        FUZZ_CHECK_MSG(StartsToDecompress(std::vector<uint8_t>(data, data + size)),
                       "a source that libjpeg does not decompress was accepted");
        PlanByBlocks(&image, std::min(image.width, 4), std::min(image.height, 3));
        if (image.planValid) CutAndCheck(image);
        PlanBySize(&image, 8, 8);
        if (image.planValid && image.columns * image.rows <= 64) CutAndCheck(image);
        PlanBySize(&image, 13, 11);
        if (image.planValid && image.columns * image.rows <= 64) CutAndCheck(image);
    }
    std::filesystem::remove_all(gTileFolder);
    MakeFolderAt(gTileFolder);
    FUZZ_CHECK(TakeMessageCount() == 0);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
    return 0;
}
